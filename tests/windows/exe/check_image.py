#!/usr/bin/env python3
"""Checks the built norvo.exe with binutils and icoutils: the PE header's subsystem and
security flags, the imported DLLs, the version resource, the manifest, the icon group, and
that none of the C++ streams and locales, nor the uuid library's table of ids, nor the name demangler,
were linked in."""
import argparse
import re
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def resource(wrestool, exe, kind, name=None):
    args = [wrestool, "-x", "--raw", f"--type={kind}"]
    if name is not None:
        args.append(f"--name={name}")
    return subprocess.run(args + [exe], check=True, capture_output=True).stdout


def read_block(data, offset):
    """One VS_VERSIONINFO-style block: (key, value bytes, children, end offset)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    pos = offset + 6
    key_end = pos
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[pos:key_end].decode("utf-16-le")
    pos = (key_end + 2 + 3) & ~3
    size = value_length * 2 if kind == 1 else value_length
    value = data[pos:pos + size]
    pos = (pos + size + 3) & ~3
    children = []
    while pos < end:
        child = read_block(data, pos)
        children.append(child)
        pos = (child[3] + 3) & ~3
    return key, value, children, end


def main():
    parser = argparse.ArgumentParser()
    for name in ("exe", "objdump", "nm", "wrestool", "manifest", "icon", "product", "version"):
        parser.add_argument("--" + name, required=True)
    a = parser.parse_args()

    headers = subprocess.run([a.objdump, "-p", a.exe], check=True, capture_output=True, text=True).stdout
    check(re.search(r"^Magic\s+020b\s+\(PE32\+\)", headers, re.M) is not None, "64-bit image (PE32+)")
    check(re.search(r"^Subsystem\s+00000002\s+\(Windows GUI\)", headers, re.M) is not None, "Windows GUI subsystem")
    flags = re.search(r"^DllCharacteristics\s+([0-9a-f]+)", headers, re.M)
    value = int(flags.group(1), 16) if flags else 0
    check(value & 0x0020 != 0, "HIGH_ENTROPY_VA")
    check(value & 0x0040 != 0, "DYNAMIC_BASE")
    check(value & 0x0100 != 0, "NX_COMPAT")
    base = re.search(r"^ImageBase\s+([0-9a-f]+)", headers, re.M)
    check(base is not None and int(base.group(1), 16) > 0xFFFFFFFF, "image base above 4 GiB")
    reloc = re.search(r"^Entry 5 ([0-9a-f]+) ([0-9a-f]+) Base Relocation Directory", headers, re.M)
    check(reloc is not None and int(reloc.group(2), 16) > 0, "relocations kept")
    dlls = [d.lower() for d in re.findall(r"DLL Name: (\S+)", headers)]
    print("     imports: " + ", ".join(dlls))
    runtime = [d for d in dlls if re.match(r"(libstdc\+\+|libgcc|libwinpthread|libssp)", d)]
    check(not runtime, "no MinGW runtime DLL imported")
    missing_beside = [d for d in dlls if not re.match(
        r"(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|msvcrt|ucrtbase|api-ms-win-.*|normaliz|"
        r"comctl32|shlwapi|version|combase|ws2_32|uuid|bcrypt)\.dll$", d)]
    check(not missing_beside, "only system DLLs imported " + str(missing_beside))

    # The streams and locales come with anything that reaches them (std::filesystem's
    # conversions and file copy included): none of them may be in the image.
    symbols = subprocess.run([a.nm, "-C", a.exe], check=True, capture_output=True, text=True).stdout
    check(re.search(r" T wWinMain$", symbols, re.M) is not None, "symbol table readable")
    stream_symbols = sorted({line[19:] for line in symbols.splitlines() if re.search(
        r"std::(locale\b|ios_base\b|basic_(ios|[io]?stream|streambuf|filebuf|[io]?stringstream|stringbuf)<|"
        r"codecvt<|filesystem::)", line)})
    check(not stream_symbols, f"no C++ streams, locales or std::filesystem ({len(stream_symbols)} symbols"
          + (", e.g. " + "; ".join(stream_symbols[:5]) if stream_symbols else "") + ")")
    # The system's uuid library keeps every interface and folder id in one object: one id
    # taken from it links them all.
    ids = re.findall(r" [RrDd] (?:IID|CLSID|FOLDERID)_\w+$", symbols, re.M)
    check(not ids, f"no ids from the system's uuid library ({len(ids)})")
    check(re.search(r" [Tt] (__cxa_demangle|d_print_comp)$", symbols, re.M) is None, "no C++ name demangler")

    listing = subprocess.run([a.wrestool, "-l", a.exe], check=True, capture_output=True, text=True).stdout
    groups = re.findall(r"--type=14 --name=(\S+) --language=(\d+)", listing)
    check(groups == [("32512", "1033")], "one icon group, 32512, language 1033")
    group = resource(a.wrestool, a.exe, 14, 32512)
    reserved, kind, count = struct.unpack_from("<HHH", group, 0)
    ico = Path(a.icon).read_bytes()
    check(kind == 1 and count == 6, f"icon group holds 6 images ({count})")
    sizes = []
    for i in range(count):
        w, h, _colors, _r, _planes, bits, size, _id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        sizes.append(((w or 256), (h or 256), bits, size))
    ico_sizes = []
    for i in range(struct.unpack_from("<H", ico, 4)[0]):
        w, h, _c, _r, _p, bits, size, _off = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * i)
        ico_sizes.append(((w or 256), (h or 256), bits, size))
    check(sizes == ico_sizes, "the images of icons/icon.ico: " + ", ".join(f"{w}x{h}" for w, h, _b, _s in sizes))

    manifest = resource(a.wrestool, a.exe, 24)
    check(manifest == Path(a.manifest).read_bytes(), "the manifest as written")
    text = manifest.decode("utf-8")
    check(text.count("<dependency>") == 1 and 'name="Microsoft.Windows.Common-Controls"' in text
          and 'version="6.0.0.0"' in text, "one dependency: Common-Controls 6.0.0.0")
    check(all(word not in text for word in ("trustInfo", "requestedExecutionLevel", "dpiAware", "dpiAwareness")),
          "no execution level, no DPI entry")

    version = resource(a.wrestool, a.exe, 16)
    key, fixed, children, _ = read_block(version, 0)
    check(key == "VS_VERSION_INFO", "version resource")
    (signature, _struct_version, file_ms, file_ls, product_ms, product_ls, flags_mask, file_flags, file_os,
     file_type, _subtype, _date_ms, _date_ls) = struct.unpack_from("<13I", fixed, 0)
    major, minor, patch = (int(x) for x in a.version.split("."))
    packed = ((major << 16) | minor, patch << 16)
    check(signature == 0xFEEF04BD, "fixed part present")
    check((file_ms, file_ls) == packed and (product_ms, product_ls) == packed,
          f"file and product version {a.version}.0")
    check(file_flags == 0, "no file flags")
    check(file_os == 0x00040004, "VOS_NT_WINDOWS32")
    check(file_type == 1, "VFT_APP")
    blocks = {c[0]: c for c in children}
    string_info = blocks.get("StringFileInfo")
    tables = string_info[2] if string_info else []
    check([t[0].lower() for t in tables] == ["000004b0"], "one string table, language 0, code page 1200")
    strings = {s[0]: s[1].decode("utf-16-le").rstrip("\0") for s in (tables[0][2] if tables else [])}
    expected = {"CompanyName": a.product, "FileDescription": a.product, "FileVersion": a.version,
                "ProductName": a.product, "ProductVersion": a.version}
    check(strings == expected, f"version strings {strings}")
    var_info = blocks.get("VarFileInfo")
    translation = [v for v in (var_info[2] if var_info else []) if v[0] == "Translation"]
    check(len(translation) == 1 and translation[0][1] == struct.pack("<HH", 0, 1200), "translation 0x0000, 1200")

    print(f"     size: {Path(a.exe).stat().st_size} bytes")
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
