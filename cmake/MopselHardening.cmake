# SPDX-License-Identifier: GPL-3.0-or-later
# Debian's hardening flags, as `DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags` gives them
# for C++: checked libc calls (_FORTIFY_SOURCE=2), the stack protector, format strings that
# cannot be written by outside text, a position-independent program, and relocations made
# read-only once loaded (full RELRO with BIND_NOW). Every optimised build has them, so the tests
# run the code as the package ships it; a Debug build leaves _FORTIFY_SOURCE out, which needs the
# optimiser. A sanitizer build leaves them all out: the sanitizers check the same calls their
# own way, and the checked libc calls hide them from the address sanitizer.
option(MOPSEL_HARDENING "Build with Debian's hardening flags" ON)
set(MOPSEL_HARDENED OFF)
if(MOPSEL_HARDENING AND NOT MOPSEL_SANITIZE AND NOT MOPSEL_BUILD_FUZZERS)
    set(MOPSEL_HARDENED ON)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    include(CheckPIESupported)
    check_pie_supported(LANGUAGES CXX)
    add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
    add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
    add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
