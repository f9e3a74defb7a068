# The programs are hardened as Debian builds its own: every relocation
# resolved and made read-only at start-up, and (FW_HARDENED) the C library's
# checked variants of the string and memory calls. Those need optimisation, so
# a debug build goes without, as does a sanitizer build, which checks those
# calls itself.
add_link_options(LINKER:-z,relro,-z,now)
if(NOT FW_SANITIZE AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(FW_HARDENED ON)
  add_compile_definitions(_FORTIFY_SOURCE=2)
else()
  set(FW_HARDENED OFF)
endif()
