#include "core/result.h"

namespace norvo {

std::string_view to_string(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::failed: return "failed";
    case ErrorKind::not_found: return "not found";
    case ErrorKind::access_denied: return "access denied";
    case ErrorKind::wrong_type: return "wrong type";
    case ErrorKind::invalid_argument: return "invalid argument";
  }
  return "failed";
}

}  // namespace norvo
