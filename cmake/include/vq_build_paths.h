// The paths of a build that tests and benchmarks are given: a program built
// beside them, a script of the checkout, a folder for screenshots. Each name
// stands for a `const char*`; its value is set where the target is declared
// (vq_build_paths in cmake/BuildPaths.cmake) and compiled into one small unit
// of that target, so that this header, and every unit that uses it, is the
// same in every checkout. A name used by a target that gives it no value
// fails at linking.
#pragma once

extern const char* const vq_build_path_VQ_SCREENSHOT_DIR;
extern const char* const vq_build_path_VQ_FP_HOST;
extern const char* const vq_build_path_VQ_FP_FAKE_HOST;
extern const char* const vq_build_path_VQ_UNMOUNT_SCRIPT;
extern const char* const vq_build_path_VQ_WITH_KEYRING;
extern const char* const vq_build_path_VQ_TESTSERVER_DEFAULT_PATH;
extern const char* const vq_build_path_VQ_EXIT_WHILE_CALLS;
extern const char* const vq_build_path_VQ_FFI_LIBRARY_PATH;
extern const char* const vq_build_path_VQ_ICON_ROOT;
extern const char* const vq_build_path_VQ_TOKEN_LESER;
extern const char* const vq_build_path_VQ_ABMELDER;

#define VQ_SCREENSHOT_DIR vq_build_path_VQ_SCREENSHOT_DIR
#define VQ_FP_HOST vq_build_path_VQ_FP_HOST
#define VQ_FP_FAKE_HOST vq_build_path_VQ_FP_FAKE_HOST
#define VQ_UNMOUNT_SCRIPT vq_build_path_VQ_UNMOUNT_SCRIPT
#define VQ_WITH_KEYRING vq_build_path_VQ_WITH_KEYRING
#define VQ_TESTSERVER_DEFAULT_PATH vq_build_path_VQ_TESTSERVER_DEFAULT_PATH
#define VQ_EXIT_WHILE_CALLS vq_build_path_VQ_EXIT_WHILE_CALLS
#define VQ_FFI_LIBRARY_PATH vq_build_path_VQ_FFI_LIBRARY_PATH
#define VQ_ICON_ROOT vq_build_path_VQ_ICON_ROOT
#define VQ_TOKEN_LESER vq_build_path_VQ_TOKEN_LESER
#define VQ_ABMELDER vq_build_path_VQ_ABMELDER
