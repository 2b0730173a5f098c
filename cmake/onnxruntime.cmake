# ONNX Runtime comes from the setup script's cache: headers and the exact shared library they belong to.
# The same folder as scripts/setup.sh: $VELLUMARK_CACHE, else $XDG_CACHE_HOME/vellumark, else
# $HOME/.cache/vellumark.
if(DEFINED ENV{VELLUMARK_CACHE} AND NOT "$ENV{VELLUMARK_CACHE}" STREQUAL "")
  set(vellumark_cache "$ENV{VELLUMARK_CACHE}")
elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(vellumark_cache "$ENV{XDG_CACHE_HOME}/vellumark")
else()
  set(vellumark_cache "$ENV{HOME}/.cache/vellumark")
endif()
set(VELLUMARK_ORT_DIR "${vellumark_cache}/onnxruntime" CACHE PATH "ONNX Runtime folder made by scripts/setup.sh")
if(NOT EXISTS "${VELLUMARK_ORT_DIR}/lib/libonnxruntime.so.1")
  message(FATAL_ERROR "ONNX Runtime not found in ${VELLUMARK_ORT_DIR}; run scripts/setup.sh")
endif()
file(READ "${VELLUMARK_ORT_DIR}/version" VELLUMARK_ORT_VERSION)
string(STRIP "${VELLUMARK_ORT_VERSION}" VELLUMARK_ORT_VERSION)
message(STATUS "ONNX Runtime ${VELLUMARK_ORT_VERSION} from ${VELLUMARK_ORT_DIR}")
add_library(onnxruntime SHARED IMPORTED GLOBAL)
set_target_properties(onnxruntime PROPERTIES
  IMPORTED_LOCATION "${VELLUMARK_ORT_DIR}/lib/libonnxruntime.so.1"
  IMPORTED_SONAME "libonnxruntime.so.1"
  INTERFACE_INCLUDE_DIRECTORIES "${VELLUMARK_ORT_DIR}/include")
