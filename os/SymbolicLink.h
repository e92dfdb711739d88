#pragma once

namespace os {

// Whether the last component of a Windows path text is a symbolic link (lstat, the link itself
// not followed). Folder walks use it to stay out of link cycles. False when the text does not
// resolve or lstat fails.
bool IsSymbolicLink(const char* windowsText);

} // namespace os
