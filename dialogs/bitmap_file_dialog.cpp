/*
 * Builds the library's open and save dialogs on Qt's non-native QFileDialog, with a preview pane
 * and with the name checks done by the dialog itself on OK. The constructor fills the filters from
 * a FileFilterTable. The first exec adds the pane, then calls the subclass's openingStep. While
 * the user types, textChanged restarts a 40 ms single-shot timer. When it fires, candidate paths
 * go to updatePreview. On OK, the typed name passes through fileNameOk, an overwrite question and
 * finalChecks before result_ is set and the dialog closes. COpenMvmFileDialog adds the "Save
 * small" box to save dialogs that have a pane, and previews model files by reading their summary.
 */
#include "bitmap_file_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bitmap_preview.h"
#include "dialog_support.h"
#include "model_file.h"

namespace pavo::dialogs {
namespace {

// Opens for reading without blocking on a pipe or device; a folder does not count.
bool opensForReading(const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    // O_NONBLOCK lets open return at once on a FIFO with no writer. The descriptor is only used
    // for fstat and is closed straight after.
    const int fd = ::open(bytes.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    // A folder can be opened read-only, so fstat is needed to rule it out. A failed fstat also
    // counts as not openable.
    const bool ok = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    ::close(fd);
    return ok;
}

// Qt's dialog grid holds the file list in row 1 and the name in row 2; the pane gets a column.
constexpr int kListRow = 1;
constexpr int kNameRow = 2;
constexpr int kPaneColumn = 3;

// Up to this many extensions of a filter are tried.
constexpr size_t kTriedExtensions = 100;

}  // namespace

// noPreview_ starts true for save dialogs, so a save gets no pane unless setNoPreview(false) is
// called before exec.
CBitmapFileDialog::CBitmapFileDialog(bool open, const std::string& filter, unsigned flags,
                                     QWidget* parent)
    : QFileDialog(parent), table_(filter), open_(open), flags_(flags), noPreview_(!open) {
    // The children looked up by object name below (fileNameEdit, fileTypeCombo, listView,
    // buttonBox) belong to Qt's own widget dialog.
    setOption(QFileDialog::DontUseNativeDialog);
    // The library asks about replacing files itself, through its own message boxes, once an OK.
    setOption(QFileDialog::DontConfirmOverwrite);
    setOption(QFileDialog::HideNameFilterDetails);
    setFileMode(QFileDialog::AnyFile);
    setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    setSizeGripEnabled(false);
    setWindowTitle(open ? QStringLiteral("Open") : QStringLiteral("Save As"));
    // Table filters are 1-based and qtFilters_ keeps their order, so filter i is qtFilters_[i -
    // 1].
    for (int i = 1; i <= table_.filterCount(); ++i)
        qtFilters_ << QString::fromLocal8Bit(table_.qtFilter(i).c_str());
    setNameFilters(qtFilters_);
    // Null when no such child is found; every later use checks for it.
    nameEdit_ = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // When the layout is not a grid, grid_ is null and no pane or check box is ever added.
    grid_ = qobject_cast<QGridLayout*>(layout());

    // Typing is not held up by previews: they start once the name rests for a moment.
    previewTimer_.setSingleShot(true);
    previewTimer_.setInterval(40);
    // Calling start() on a running single-shot timer restarts it, so a burst of keystrokes yields
    // one preview.
    connect(&previewTimer_, &QTimer::timeout, this, [this] { previewNow(); });
    if (nameEdit_)
        connect(nameEdit_, &QLineEdit::textChanged, this,
                [this](const QString& text) { fileNameChanged(text); });
    // Switching filters rewrites the extension of the typed name.
    connect(this, &QFileDialog::filterSelected, this, [this] { typeChange(); });
}

CBitmapFileDialog::~CBitmapFileDialog() = default;

// With three filters, 0 or 4 select filter 1. With no filters, nothing is selected.
void CBitmapFileDialog::setFilterIndex(int filter) {
    if (qtFilters_.isEmpty())
        return;
    if (filter < 1 || filter > qtFilters_.size())
        filter = 1;
    selectNameFilter(qtFilters_[filter - 1]);
}

// The type combo's row is 0-based, hence the +1. Without the combo, an unknown filter text gives
// indexOf -1, so the method returns 0.
int CBitmapFileDialog::filterIndex() const {
    if (auto* combo = findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
        return combo->currentIndex() + 1;
    return int(qtFilters_.indexOf(selectedNameFilter())) + 1;
}

void CBitmapFileDialog::setInitialName(const QString& name) {
    if (nameEdit_ && !name.isEmpty())
        nameEdit_->setText(name);
}

// Only a leading '/' counts as absolute. Anything else is joined to the current directory and
// cleaned: 'a/../b.png' in /home/u gives /home/u/b.png.
QString CBitmapFileDialog::absolutePath(const QString& name) const {
    if (name.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(name);
    return QDir::cleanPath(directory().absolutePath() + QLatin1Char('/') + name);
}

// opened_ limits the opening steps to the first exec, so running the dialog twice does not add a
// second pane.
int CBitmapFileDialog::exec() {
    if (!opened_) {
        opened_ = true;
        openingSteps();
    }
    return QFileDialog::exec();
}

void CBitmapFileDialog::openingSteps() {
    // The dialog's own must-exist check would refuse names without extension.
    fileMustExist_ = (flags_ & kOfnFileMustExist) != 0;
    // With the bit cleared, later flag tests never see it; only fileMustExist_ carries it from
    // here on.
    flags_ &= ~unsigned(kOfnFileMustExist);
    if (!noPreview_ && grid_) {
        // The pane's width is half of the larger of dluX(200) and the list's preferred width. The
        // dialog grows by that amount so the list keeps its room.
        int listWidth = dluX(200);
        if (auto* list = findChild<QListView*>(QStringLiteral("listView")))
            listWidth = std::max(listWidth, list->sizeHint().width());
        pane_ = new CBitmapPreviewWnd(this);
        pane_->setFixedWidth(listWidth / 2);
        // The pane spans three rows from the list row down, in a new column right of Qt's grid.
        grid_->addWidget(pane_, kListRow, kPaneColumn, 3, 1);
        resize(sizeHint().width() + listWidth / 2, sizeHint().height());
    }
    // The subclass step runs after the pane exists, so it can move the pane.
    openingStep();
}

void CBitmapFileDialog::fileNameChanged(const QString& text) {
    // appended_ marks the text that putName wrote after adding an extension. That one change is
    // swallowed and starts no preview.
    if (appended_) {
        appended_ = false;
        return;
    }
    // An empty name returns without touching the timer, so a preview already pending for an
    // earlier name still fires.
    if (text.isEmpty() || !pane_)
        return;
    pendingName_ = text;
    previewTimer_.start();
}

void CBitmapFileDialog::previewNow() {
    if (!pane_ || pendingName_.isEmpty())
        return;
    const QString path = absolutePath(pendingName_);
    QStringList candidates;
    // A name with an extension is tried as is. Otherwise each filter extension, up to
    // kTriedExtensions, is appended in turn. For example, 'pic' with extensions '.bmp' and '.png'
    // gives pic.bmp, then pic.png.
    if (hasExtension(path.toStdString())) {
        candidates << path;
    } else {
        const std::vector<std::string> exts = table_.filterExtensions(filterIndex());
        for (size_t i = 0; i < exts.size() && i < kTriedExtensions; ++i)
            candidates << path + QString::fromLocal8Bit(exts[i].c_str());
    }
    updatePreview(candidates);
}

void CBitmapFileDialog::updatePreview(const QStringList& candidates) {
    // The base pane decodes off the GUI thread and shows the first candidate that reads as a
    // picture.
    pane_->loadBitmap(candidates);
}

void CBitmapFileDialog::typeChange() {
    if (!nameEdit_)
        return;
    QString name = nameEdit_->text();
    // Empty names and folders are left as they are.
    if (name.isEmpty() || QFileInfo(absolutePath(name)).isDir())
        return;
    const std::vector<std::string> exts = table_.filterExtensions(filterIndex());
    if (exts.empty())
        return;
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only a dot after the last slash is cut. With first extension '.png', 'pic.jpg' becomes
    // 'pic.png' and 'dir.v1/pic' becomes 'dir.v1/pic.png'. With no slash and no dot, both indexes
    // are -1 and nothing is cut.
    if (dot > slash)
        name.truncate(dot);
    nameEdit_->setText(name + QString::fromLocal8Bit(exts.front().c_str()));
}

void CBitmapFileDialog::putName(const QString& name, bool appended) {
    // Qt emits no textChanged for identical text, so appended_ is set only when a change, and its
    // one swallowed signal, really follows.
    if (!nameEdit_ || nameEdit_->text() == name)
        return;
    appended_ = appended;
    nameEdit_->setText(name);
}

void CBitmapFileDialog::accept() {
    const QString typed = nameEdit_ ? nameEdit_->text() : QString();
    const QString name = absolutePath(typed);
    // An empty name or a folder never closes the dialog; it navigates instead.
    if (typed.isEmpty() || QFileInfo(name).isDir()) {
        // What the dialog itself does with a folder: open it (typed, or the selected row).
        QString folder = typed.isEmpty() ? QString() : name;
        if (folder.isEmpty()) {
            const QStringList selected = selectedFiles();
            if (!selected.isEmpty() && QFileInfo(selected.front()).isDir())
                folder = selected.front();
        }
        // The name is cleared after navigating, so the folder's name is not taken as a file inside
        // it.
        if (!folder.isEmpty() && QDir(folder) != directory()) {
            setDirectory(folder);
            if (nameEdit_)
                nameEdit_->clear();
        }
        return;
    }
    QString path;
    bool asked = false;
    // fileNameOk may rewrite the name field with an appended extension, and may already have asked
    // about replacing the file.
    if (!fileNameOk(&path, &asked))
        return;
    // A save onto an existing file asks once, before the other checks, as the host's own
    // dialog does; a name the extension was appended to has had its question already.
    if (!asked && !open_ && (flags_ & kOfnOverwritePrompt)) {
        const QFileInfo existing(path);
        if (existing.exists() && !existing.isDir() &&
            !replaceConfirmed(QStringLiteral("%1 already exists.\nDo you want to replace it?"),
                              path))
            return;
    }
    if (!finalChecks(path))
        return;
    // QDialog::accept skips QFileDialog's own accept checks; finalChecks has already set result_.
    QDialog::accept();
}

bool CBitmapFileDialog::replaceConfirmed(const QString& question, const QString& path) {
    // Only Yes goes on; No, or closing the box, refuses.
    return messageBox(this, question.arg(path), windowTitle(), QMessageBox::Warning,
                      QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool CBitmapFileDialog::fileNameOk(QString* path, bool* asked) {
    const QString typed = nameEdit_ ? nameEdit_->text() : QString();
    const QString name = absolutePath(typed);
    // fail shows the not-found message only when the file must exist; otherwise it refuses
    // silently.
    const auto fail = [&] {
        if (fileMustExist_)
            messageBox(this,
                       QStringLiteral("%1\nFile not found.\nPlease verify the correct file name "
                                      "was given.")
                           .arg(name),
                       windowTitle(), QMessageBox::Critical);
        return false;
    };
    // A name with an extension is kept as typed, and is tested only when the file must exist.
    if (hasExtension(name.toStdString())) {
        if (fileMustExist_ && !opensForReading(name))
            return fail();
        *path = name;
        return true;
    }
    const std::vector<std::string> exts = table_.filterExtensions(filterIndex());
    // Each filter extension is tried in order. An existing match on a dialog with the overwrite
    // flag is asked about at once. Without must-exist, the first extension is taken whether or not
    // the file exists. So when the file must exist and the overwrite flag is off, this loop
    // returns nothing.
    for (size_t i = 0; i < exts.size() && i < kTriedExtensions; ++i) {
        const QString ext = QString::fromLocal8Bit(exts[i].c_str());
        const QString candidate = name + ext;
        if (opensForReading(candidate) && (flags_ & kOfnOverwritePrompt)) {
            putName(typed + ext, true);
            *asked = true;
            // A No goes through fail, which shows the not-found message only when the file must
            // exist.
            if (!replaceConfirmed(QStringLiteral("%1 already exsists.\nDo you want to replace it?"),
                                  candidate))
                return fail();
            *path = candidate;
            return true;
        }
        if (!fileMustExist_) {
            putName(typed + ext, true);
            *path = candidate;
            return true;
        }
    }
    // Reached only when the file must exist or the filter has no extensions. The first extension
    // the table knows that names an openable file is taken, whatever the current filter.
    for (const std::string& e : table_.extensions()) {
        const QString ext = QString::fromLocal8Bit(e.c_str());
        if (opensForReading(name + ext)) {
            putName(typed + ext, true);
            *path = name + ext;
            return true;
        }
    }
    return fail();
}

bool CBitmapFileDialog::finalChecks(const QString& path) {
    // Only saves are checked here: the folder must exist when the flag asks, and an existing
    // target must be writable.
    if (!open_) {
        const QString folder = QFileInfo(path).absolutePath();
        if ((flags_ & kOfnPathMustExist) && !QFileInfo(folder).isDir()) {
            messageBox(this,
                       QStringLiteral("%1\nThe folder does not exist.\nPlease verify the correct "
                                      "path was given.")
                           .arg(path),
                       windowTitle(), QMessageBox::Warning);
            return false;
        }
        const QByteArray bytes = QFile::encodeName(path);
        struct stat st {};
        if (::stat(bytes.constData(), &st) == 0) {
            // The file counts as read-only when no write bit is set, or when access refuses
            // writing with EACCES or EROFS. Other access errors do not block.
            const bool readOnly =
                (st.st_mode & 0222) == 0 ||
                (::access(bytes.constData(), W_OK) != 0 && (errno == EACCES || errno == EROFS));
            if (readOnly) {
                messageBox(this,
                           QStringLiteral("%1 is read-only.\n\nPlease choose a different file "
                                          "name.")
                               .arg(path),
                           windowTitle(), QMessageBox::Warning);
                return false;
            }
        } else if (errno != ENOENT) {
            messageBox(this, QStringLiteral("Error checking read-only file status"), windowTitle(),
                       QMessageBox::Warning);
            return false;
        }
    }
    QString chosen = path;
    // A save still without an extension gets the current filter's first one, so 'notes' with
    // filter '.txt' becomes 'notes.txt'.
    if (!open_ && !hasExtension(chosen.toStdString())) {
        const std::vector<std::string> exts = table_.filterExtensions(filterIndex());
        if (!exts.empty())
            chosen += QString::fromLocal8Bit(exts.front().c_str());
    }
    // The caller's buffer would cut a longer path: ask for another instead.
    const qsizetype bytes = QFile::encodeName(chosen).size();
    // Bytes are counted in the local 8-bit encoding. With a limit of 260, a 260-byte path passes
    // and a 261-byte path is refused.
    if (pathLimit_ && size_t(bytes) > pathLimit_) {
        messageBox(this,
                   QStringLiteral("%1\nThis path is too long: the application takes at most %2 "
                                  "bytes.\nPlease choose a shorter name or folder.")
                       .arg(chosen)
                       .arg(qulonglong(pathLimit_)),
                   windowTitle(), QMessageBox::Warning);
        return false;
    }
    result_ = chosen;
    return true;
}

COpenMvmFileDialog::COpenMvmFileDialog(bool open, const std::string& filter, unsigned flags,
                                       QWidget* parent)
    : CBitmapFileDialog(open, filter, flags, parent) {}

void COpenMvmFileDialog::openingStep() {
    // Only save dialogs that have a pane, a grid and a saveSmall_ of 0 or more get the box.
    if (isOpen() || !pane_ || saveSmall_ < 0 || !grid_)
        return;
    // The pane keeps to the list's height; the box goes below it, level with OK.
    grid_->removeWidget(pane_);
    // Re-added on one row only, which frees the name row of that column for the check box.
    grid_->addWidget(pane_, kListRow, kPaneColumn);
    saveSmallBox_ = new QCheckBox(QStringLiteral("Save s&mall"), this);
    setControlId(saveSmallBox_, 1289);
    if (auto* ok = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))) {
        saveSmallBox_->setFont(ok->font());
    }
    // The height is fixed to one line of the button font plus 8 pixels.
    saveSmallBox_->setFixedHeight(saveSmallBox_->fontMetrics().height() + 8);
    saveSmallBox_->setChecked(saveSmall_ != 0);
    grid_->addWidget(saveSmallBox_, kNameRow, kPaneColumn, Qt::AlignTop);
    // Runs once the box is in place, so the initial name's extension follows the current filter.
    typeChange();
}

void COpenMvmFileDialog::done(int result) {
    // Read on every close, OK or Cancel, so saveSmall() reports the box's last state even after a
    // cancel.
    if (saveSmallBox_)
        saveSmall_ = saveSmallBox_->isChecked() ? 1 : 0;
    CBitmapFileDialog::done(result);
}

void COpenMvmFileDialog::updatePreview(const QStringList& candidates) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Candidates are tried in order until one preview shows. The wait cursor covers these reads,
    // which run on the GUI thread.
    for (const QString& path : candidates)
        if (previewModelFile(path) == 0)
            break;
    QApplication::restoreOverrideCursor();
}

int COpenMvmFileDialog::previewModelFile(const QString& path) {
    // Emptied first, so a file that fails leaves a blank pane rather than the previous preview.
    pane_->empty();
    // A pipe or device would block the reader.
    if (!QFileInfo(path).isFile())
        return -1;
    std::string text;
    ModelFileSummary summary{};
    CBitmapPreviewWnd* pane = pane_;
    // The callback lets the reader stream the embedded picture straight into the pane's DIB.
    const int result = readModelFileSummary(
        QFile::encodeName(path).toStdString(), &text, &summary,
        [pane](std::FILE* file, int32_t length) { return pane->readDib(file, length); });
    pane_->update();
    // A non-negative result with bit 4 set counts as shown: 5 gives 0, while 3 or -1 give -1.
    return result >= 0 && (result & 4) ? 0 : -1;
}

}  // namespace pavo::dialogs
