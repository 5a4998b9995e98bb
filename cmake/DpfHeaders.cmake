# The plain-C VST3-compatible ABI ("travesty") and the CLAP headers, used in place where Debian's dpf-source
# package installs them.
find_path(ZELVARIN_DPF_SOURCE_DIR NAMES travesty/base.h PATHS /usr/share/dpf/distrho/src NO_DEFAULT_PATH)
if(NOT ZELVARIN_DPF_SOURCE_DIR OR NOT EXISTS ${ZELVARIN_DPF_SOURCE_DIR}/clap/entry.h)
  message(FATAL_ERROR "The VST3 and CLAP plug-ins need the headers of Debian's dpf-source package "
                      "(apt-get install dpf-source); or configure with -DZELVARIN_VST3=OFF -DZELVARIN_CLAP=OFF.")
endif()
if(NOT TARGET zelvarin_dpf_headers)
  add_library(zelvarin_dpf_headers INTERFACE)
  target_include_directories(zelvarin_dpf_headers SYSTEM INTERFACE ${ZELVARIN_DPF_SOURCE_DIR})
endif()
