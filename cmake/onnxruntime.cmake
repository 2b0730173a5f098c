# ONNX Runtime comes from the setup script's cache: headers and the exact shared library they belong to.
set(VELLUMARK_ORT_DIR "$ENV{HOME}/.cache/vellumark/onnxruntime" CACHE PATH "ONNX Runtime folder made by scripts/setup.sh")
if(DEFINED ENV{VELLUMARK_CACHE})
  set(VELLUMARK_ORT_DIR "$ENV{VELLUMARK_CACHE}/onnxruntime" CACHE PATH "" FORCE)
endif()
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
