# Built-in assets: every line of core/data/assets.txt is "label<TAB>source path"; each source is gzipped
# reproducibly (no name, no time stamp) and linked into the program as read-only bytes. A path that
# starts with "@build/" names a file that the build makes, relative to the build folder.
function(vellumark_embed_assets target table)
  file(STRINGS "${table}" lines ENCODING UTF-8)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${table}")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/assets")
  file(MAKE_DIRECTORY "${out}")
  set(asm "")
  set(entries "")
  set(decls "")
  set(index 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "^#" OR line STREQUAL "")
      continue()
    endif()
    string(REPLACE "\t" ";" fields "${line}")
    list(GET fields 0 label)
    list(GET fields 1 rel)
    if(rel MATCHES "^@build/(.+)$")
      set(src "${PROJECT_BINARY_DIR}/${CMAKE_MATCH_1}")
    else()
      set(src "${PROJECT_SOURCE_DIR}/${rel}")
    endif()
    set(gz "${out}/asset${index}.gz")
    add_custom_command(OUTPUT "${gz}"
      COMMAND gzip -9 -n -c "${src}" > "${gz}"
      DEPENDS "${src}" VERBATIM)
    list(APPEND gz_files "${gz}")
    string(APPEND asm ".section .rodata\n.balign 16\n.global vm_asset${index}_begin\n.global vm_asset${index}_end\nvm_asset${index}_begin:\n.incbin \"${gz}\"\nvm_asset${index}_end:\n")
    string(APPEND decls "extern \"C\" const unsigned char vm_asset${index}_begin[];\nextern \"C\" const unsigned char vm_asset${index}_end[];\n")
    string(APPEND entries "    {\"${label}\", vm_asset${index}_begin, vm_asset${index}_end},\n")
    math(EXPR index "${index} + 1")
  endforeach()
  string(APPEND asm ".section .note.GNU-stack,\"\",@progbits\n")
  file(GENERATE OUTPUT "${out}/assets.S" CONTENT "${asm}")
  file(GENERATE OUTPUT "${out}/asset_table.cpp" CONTENT
"// Generated from core/data/assets.txt.
#include \"embedded_assets.h\"
${decls}
namespace embedded {
const std::vector<AssetBlob>& asset_blobs() {
  static const std::vector<AssetBlob> blobs = {
${entries}  };
  return blobs;
}
}  // namespace embedded
")
  set_source_files_properties("${out}/assets.S" PROPERTIES OBJECT_DEPENDS "${gz_files}")
  target_sources(${target} PRIVATE "${out}/assets.S" "${out}/asset_table.cpp")
endfunction()
