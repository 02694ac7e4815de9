// The known folders the program asks Windows for, by their documented ids. Taking them from
// the system's uuid library would link its one object of every id there is (40 KB).
#pragma once

#include <windows.h>
#include <shlobj.h>

namespace norvo::win::known_folders {

inline constexpr KNOWNFOLDERID roaming_app_data{
    0x3eb685db, 0x65f9, 0x4cf6, {0xa0, 0x3a, 0xe3, 0xef, 0x65, 0x72, 0x9f, 0x3d}};
inline constexpr KNOWNFOLDERID local_app_data{
    0xf1b32785, 0x6fba, 0x4fcf, {0x9d, 0x55, 0x7b, 0x8e, 0x7f, 0x15, 0x70, 0x91}};
inline constexpr KNOWNFOLDERID program_files_x86{
    0x7c5a40ef, 0xa0fb, 0x4bfc, {0x87, 0x4a, 0xc0, 0xf2, 0xe0, 0xb9, 0xfa, 0x8e}};

}  // namespace norvo::win::known_folders
