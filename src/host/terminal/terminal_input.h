#pragma once
// No code but the terminal backend should include this. What the backend needs from the
// system's standard streams: whether they are terminals, and lines arriving on stdin.

namespace host::terminal {

bool stdin_is_terminal();
bool stdout_is_terminal();

enum class line_wait { line, ended, timed_out };

// Waits up to `milliseconds` (-1: without limit) for the next line on stdin and takes it.
// `ended`, once, when stdin ends before a line end; later calls wait out their time.
line_wait wait_for_line(int milliseconds);

}  // namespace host::terminal
