#pragma once
// The desktop application's entry: cleans the temporary storage, names the process for the
// Windows shell, creates the GUI application and the main window, and runs the event loop.
// Main thread only.

namespace tolvane::app {

// Runs the program until its last window closes; returns the event loop's exit code. The
// arguments go to the GUI toolkit as they are; argc must outlive the call.
int main(int& argc, char** argv);

// Groups the program's windows under one identifier in the Windows shell; never fails.
void set_windows_app_user_model_id();

}  // namespace tolvane::app
