# Compiler flags shared by every target.
add_compile_options(-Wall -Wextra -Wno-unused-parameter)
# Single-precision steps in the pixel code must stay as written: no fused
# multiply-add contraction behind our back.
add_compile_options(-ffp-contract=off)
# Qt's "emit"/"signals" macros clash with oneTBB.
add_compile_definitions(QT_NO_KEYWORDS)

if(UMBRIX_SANITIZE)
  string(REPLACE "," ";" _san_list "${UMBRIX_SANITIZE}")
  set(_san_flags "-fsanitize=${UMBRIX_SANITIZE}" -fno-omit-frame-pointer)
  if("undefined" IN_LIST _san_list)
    list(APPEND _san_flags -fno-sanitize-recover=undefined)
  endif()
  add_compile_options(${_san_flags})
  add_link_options(${_san_flags})
endif()

# The bundle's name and short version ("Software" entry of exports, about box).
add_compile_definitions(UMBRIX_VERSION="${PROJECT_VERSION}" UMBRIX_BUNDLE_NAME="Umbrix RW")
