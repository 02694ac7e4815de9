// The program spells no C++ type names out at run time. The runtime's default terminate
// handler would, for an uncaught exception's type, and that alone links the whole demangler
// (45 KB). The link sends its call here (-Wl,--wrap=__cxa_demangle): the handler then prints
// the type's mangled name, and nothing is lost but its spelling.
#include <cstddef>

extern "C" char* __wrap___cxa_demangle(const char*, char*, std::size_t*, int* status);

extern "C" char* __wrap___cxa_demangle(const char*, char*, std::size_t*, int* status) {
  if (status) *status = -2;  // "not a name it knows": the caller uses the name as it is
  return nullptr;
}
