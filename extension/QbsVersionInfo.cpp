// The extension's version record (ELF libraries carry no version resource).

#include "extension/VT_QBS.h"

extern "C" const char VT_QBS_VersionInfo[] =
    "\\StringFileInfo\\040704b0\\CompanyName=Notara\0"
    "\\StringFileInfo\\040704b0\\FileDescription=Notara disk-streaming extension\0"
    "\\StringFileInfo\\040704b0\\FileVersion=1, 2, 9, 0\0"
    "\\StringFileInfo\\040704b0\\ProductName=Notara sampler\0"
    "\\StringFileInfo\\040704b0\\ProductVersion=1, 2, 9, 0\0"
    "\\FixedFileVersion=1.2.9.0\0";
