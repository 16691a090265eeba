#pragma once

// The system's font configuration as the app uses it.
namespace FontFiles {
// Leaves the compressed web-font copies (.woff, .woff2) of installed families out of the process's
// font list, so that the plain copies are used and no decoder runs at the first text. Call before
// the first text is laid out (before the QGuiApplication is made); later calls do nothing.
void preferUncompressed();
} // namespace FontFiles
