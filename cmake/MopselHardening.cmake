# SPDX-License-Identifier: GPL-3.0-or-later
# Debian's hardening flags, as `DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags` gives them
# for C++: checked libc calls (_FORTIFY_SOURCE=2), the stack protector, format strings that
# cannot be written by outside text, a position-independent program, and relocations made
# read-only once loaded (full RELRO with BIND_NOW). Every optimised build of the program, its
# libraries and its modules has them, so the tests run the program's code as the package ships
# it; the test code itself keeps its flags. A Debug build leaves _FORTIFY_SOURCE out, which needs
# the optimiser. A sanitizer build leaves them all out: the sanitizers check the same calls their
# own way, and the checked libc calls hide them from the address sanitizer.
option(MOPSEL_HARDENING "Build the program with Debian's hardening flags" ON)
set(MOPSEL_HARDENED OFF)
if(MOPSEL_HARDENING AND NOT MOPSEL_SANITIZE AND NOT MOPSEL_BUILD_FUZZERS)
    set(MOPSEL_HARDENED ON)
    include(CheckPIESupported)
    check_pie_supported(LANGUAGES CXX)
endif()

# mopsel_apply_hardening(target), called right after the target is made.
function(mopsel_apply_hardening target)
    if(NOT MOPSEL_HARDENED)
        return()
    endif()
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_compile_options(${target} PRIVATE
        -fstack-protector-strong -Wformat -Werror=format-security)
    target_compile_definitions(${target} PRIVATE
        $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "STATIC_LIBRARY")
        target_link_options(${target} PRIVATE -Wl,-z,relro -Wl,-z,now)
    endif()
endfunction()
