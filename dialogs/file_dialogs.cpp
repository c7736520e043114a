// The exported file-name functions: bitmaps, and 3D models with the "Save s&mall" choice. Each
// call runs one dialog; the filter last used is remembered per kind and direction.
#include <QFile>
#include <QString>

#include <cstring>
#include <string>

#include "app.h"
#include "bitmap_file_dialog.h"
#include "file_filters.h"
#include "moravdialogs.h"

namespace pavo::dialogs {
namespace {

// Remembered filter indices; -1 until a call in that direction.
int g_bitmapOpen = -1;
int g_bitmapSave = -1;
int g_modelOpen = -1;
int g_modelSave = -1;

// The caller's starting path, split for the dialog.
struct Suggestion {
    QString folder;         // up to the last "/", empty when none
    QString name;           // after it
    std::string extension;  // chooses the filter; empty when none or nine characters or more
};

// The caller's path, read no further than its buffer.
Suggestion readSuggestion(const char* buffer, size_t length) {
    const std::string path(buffer, strnlen(buffer, length));
    Suggestion s;
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
        // A slash at position 0 keeps "/" as the folder, so "/a.bmp" gives folder "/" and name
        // "a.bmp".
        s.folder = QFile::decodeName(QByteArray(path.data(), qsizetype(slash == 0 ? 1 : slash)));
        s.name = QFile::decodeName(
            QByteArray(path.data() + slash + 1, qsizetype(path.size() - slash - 1)));
    } else {
        s.name = QFile::decodeName(QByteArray(path.data(), qsizetype(path.size())));
    }
    // Only the extension's length limits it; it is not checked against the filter tables here.
    s.extension = suggestedExtension(path);
    return s;
}

void prepare(CBitmapFileDialog& dialog, const MD_OPENFILENAME* host, const Suggestion& s,
             size_t bufferLength, int noPreview) {
    // The host's initial directory wins over the folder taken from the path.
    const char* dir = host ? host->lpstrInitialDir : nullptr;
    if (dir && *dir)
        dialog.setDirectory(QFile::decodeName(dir));
    else if (!s.folder.isEmpty())
        dialog.setDirectory(s.folder);
    if (host && host->lpstrTitle && *host->lpstrTitle)
        dialog.setWindowTitle(QString::fromLocal8Bit(host->lpstrTitle));
    dialog.setNoPreview(noPreview != 0);
    // One byte of the buffer is kept for the terminator.
    dialog.setPathLimit(bufferLength - 1);
}

// Zeroes the buffer and copies the path, cut at length - 1 (the dialog has refused longer
// paths already).
void copyResult(char* buffer, size_t length, const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    std::memset(buffer, 0, length);
    std::memcpy(buffer, bytes.constData(), std::min(size_t(bytes.size()), length - 1));
}

int modelFileName(const MD_OPENFILENAME* host, bool open, char* path, int length, int* saveSmall,
                  int* second, MD_HWND parent, int noPreview, bool modelsOnly) {
    if (!path || length < 1 || !ensureApplication())
        return 0;
    // With modelsOnly, the only filter is the first one, so initial stays 1.
    std::string filter = kModelFirstFilter;
    if (!modelsOnly)
        filter += open ? kModelOpenFilter : kModelSaveFilter;
    if (open && !modelsOnly)
        filter += kModelAllFilesFilter;
    filter += kModelClosing;

    const Suggestion s = readSuggestion(path, size_t(length));
    int& remembered = open ? g_modelOpen : g_modelSave;
    int initial = 1;
    if (!modelsOnly) {
        initial = open ? filterForExtension(kModelOpenExtensions, s.extension)
                       : filterForExtension(kModelSaveExtensions, s.extension);
        // An extension missing from the table falls back to the remembered filter, then to 1.
        // remembered is seeded only on the first call in each direction.
        if (!initial)
            initial = remembered > 0 ? remembered : 1;
    }
    if (remembered < 0)
        remembered = initial;

    COpenMvmFileDialog dialog(open, filter,
                              open ? kOfnFileMustExist | kOfnHideReadOnly
                                   : kOfnPathMustExist | kOfnOverwritePrompt | kOfnHideReadOnly,
                              parent);
    prepare(dialog, host, s, size_t(length), noPreview);
    // The name goes in after the filter: selecting a filter in a save dialog rewrites it.
    dialog.setFilterIndex(initial);
    // "*.igs" names no file; it only chooses the filter.
    if (!s.name.startsWith(QStringLiteral("*.")))
        dialog.setInitialName(s.name);
    // Negative values pass through unchanged; otherwise 0 and 1 are swapped both going in and
    // coming back.
    if (saveSmall)
        dialog.setSaveSmall(*saveSmall < 0 ? *saveSmall : !*saveSmall);
    if (second)
        dialog.setSecondState(*second);
    if (dialog.exec() != QDialog::Accepted)
        return 0;

    const std::string chosen = dialog.resultPath().toStdString();
    // remembered follows the chosen file's extension, not the filter index the dialog ended on; an
    // unknown extension leaves it as it was.
    const size_t dot = chosen.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : chosen.substr(dot + 1);
    const int paired = open ? filterForExtension(kModelOpenExtensions, ext)
                            : filterForExtension(kModelSaveExtensions, ext);
    if (paired)
        remembered = paired;
    copyResult(path, size_t(length), dialog.resultPath());
    // The save choices are written back only for a save dialog.
    if (!open) {
        if (saveSmall)
            *saveSmall = dialog.saveSmall() < 0 ? dialog.saveSmall() : !dialog.saveSmall();
        if (second)
            *second = dialog.secondState();
    }
    return 1;
}

}  // namespace

// With every index back at -1, the next call in each direction seeds it from its suggested
// extension again.
void resetRememberedFilters() {
    g_bitmapOpen = g_bitmapSave = g_modelOpen = g_modelSave = -1;
}

}  // namespace pavo::dialogs

using namespace pavo::dialogs;

extern "C" MD_API int getBitmapFileName(const MD_OPENFILENAME* host, int open, char* path,
                                        unsigned length, MD_HWND parent, int noPreview) {
    if (!path || length < 1 || !ensureApplication())
        return 0;
    const Suggestion s = readSuggestion(path, length);
    int& remembered = open ? g_bitmapOpen : g_bitmapSave;
    int initial = filterForExtension(kBitmapExtensions, s.extension);
    // An unknown extension opens on filter 6, All Bitmaps, which is appended after the five
    // formats; saving starts on filter 1.
    if (!initial)
        initial = open ? 6 : 1;
    // After the first call, the remembered index overrides the path's extension.
    if (remembered < 0)
        remembered = initial;
    else
        initial = remembered;

    CBitmapFileDialog dialog(
        open != 0, std::string(kBitmapFilter) + (open ? kBitmapOpenEnding : kBitmapSaveEnding),
        open ? kOfnFileMustExist | kOfnHideReadOnly
             : kOfnPathMustExist | kOfnOverwritePrompt | kOfnHideReadOnly,
        parent);
    prepare(dialog, host, s, length, noPreview);
    dialog.setFilterIndex(initial);
    dialog.setInitialName(s.name);
    if (dialog.exec() != QDialog::Accepted)
        return 0;
    // Bitmaps remember the dialog's final filter index, unlike models, which go by extension.
    remembered = dialog.filterIndex();
    copyResult(path, length, dialog.resultPath());
    return 1;
}

extern "C" MD_API int getMoravOpenFileName(const MD_OPENFILENAME* host, int open, char* path,
                                           int length, MD_HWND parent, int noPreview) {
    return modelFileName(host, open != 0, path, length, nullptr, nullptr, parent, noPreview, false);
}

extern "C" MD_API int getMoravSaveFileName(const MD_OPENFILENAME* host, char* path, int length,
                                           int* saveSmall, int* second, MD_HWND parent,
                                           int noPreview, int modelsOnly) {
    return modelFileName(host, false, path, length, saveSmall, second, parent, noPreview,
                         modelsOnly != 0);
}
