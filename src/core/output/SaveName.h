#pragma once
// File names of saved documents.
#include "core/page/IOParams.h"

#include <QString>

namespace dz
{

// Replaces the extension of the last component of `name` (from its last dot on) by the
// one of the document file type: ".tif" for TIFF, ".pdf" for PDF. A last component without a dot gets
// the extension appended; dots in folder names do not count ("/" and "\" both separate
// folders). Any other type returns the name unchanged.
QString replaceExtension(const QString &name, FileType fileType);

// The extension a document file type forces, or an empty string for an unknown type.
QString documentExtension(FileType fileType);

// The full path a save dialog returns, with leading and trailing blanks and control
// characters (everything up to U+0020) removed from its last component only, which is
// what the operator typed into the name field; the folders stay exactly as they are.
// "/" and "\" both separate folders, as in replaceExtension.
QString trimFileName(const QString &path);

// Whether the last component of `path` is empty, as for a name of blanks only once
// trimmed: there is no file name to write.
bool lacksFileName(const QString &path);

} // namespace dz
