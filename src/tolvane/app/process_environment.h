#pragma once
// Prepares the process before the GUI toolkit and the native libraries read their environment:
// environment defaults, the CA bundle, thread-pool limits on macOS x86-64, the toolkit's runtime
// libraries on Windows and usable standard streams. Runs once on the main thread before any other
// thread exists; nothing here keeps state.

#include <optional>
#include <string>
#include <string_view>

namespace tolvane::app {

// The certificate file of the system's CA bundle, when the system has one.
std::optional<std::string> system_ca_bundle_path();

// Sets the variable only when the environment lacks it; a present variable, even an empty one, stays.
void set_default_environment(const char* name, std::string_view value);

void configure_certificate_bundle(const std::optional<std::string>& bundle_path);
void configure_native_runtime_guards();
void disable_qt_bundled_vc_runtime_on_windows();
// A missing standard output or error stream is replaced by the null device, so writes are discarded.
void give_missing_standard_streams_the_null_device();

// Every step above, in order.
void prepare_process_environment();

}  // namespace tolvane::app
