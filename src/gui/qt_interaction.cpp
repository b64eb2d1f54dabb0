#include "gui/qt_interaction.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <filesystem>

#include "core/settings/local_settings.h"
#include "gui/main_window.h"
#include "gui/progress_window.h"
#include "gui/widget_kit.h"
#include "platform/taskbar.h"
#include "platform/text.h"

namespace tamrivo::gui {
namespace {

QString qt_text(const std::string& text) { return QString::fromStdString(text); }

// Shortcut events are listed too, so that a key combination cannot trigger a button whose clicks
// are held back. Painting, timers and other events fall to the default and pass.
bool is_input_event(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
      return true;
    default:
      return false;
  }
}

// While installed, mouse and keyboard input reaches only the main window (the
// progress window instead while a task shows one: the windows answer then, and only
// its stop may act), the boxes and dialogs that are modal, and pop-up lists opened
// from them.
class InputGrab : public QObject {
 public:
  explicit InputGrab(const QtInteraction* port) : port_(port) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!watched->isWidgetType() || !is_input_event(event->type())) return false;
    const QWidget* window = static_cast<QWidget*>(watched)->window();
    const QWidget* progress = port_->progress_window();
    const QWidget* taking_input = progress != nullptr ? progress : main_window();
    const bool allowed = window == taking_input || window->isModal() || window->windowType() == Qt::Popup ||
                         taking_input == nullptr;
    return !allowed;
  }

 private:
  const QtInteraction* port_;
};

void show_on_taskbar(platform::TaskbarProgress state, std::size_t done = 0, std::size_t total = 0) {
  if (QWidget* main = main_window()) platform::show_taskbar_progress(main->winId(), state, done, total);
}

void show_box(QMessageBox::Icon icon, const std::string& title, const std::string& text) {
  QMessageBox box(icon, qt_text(title), qt_text(text), QMessageBox::Ok, main_window());
  // Keeps Qt from reading markup into a message that happens to contain characters such as < and
  // >.
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

bool is_folder(const std::filesystem::path& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_directory(path, error);
}

// The given folder, else the one last used for this kind of file, else the documents folder.
QString start_folder(const FileDialogOptions& options) {
  for (const auto& folder :
       {platform::path_from_utf8(options.initial_folder),
        options.kind.empty() ? std::filesystem::path() : settings::remembered_folder(options.kind)}) {
    if (is_folder(folder)) return qt_text(platform::path_to_utf8(folder));
  }
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

std::optional<std::string> run_file_dialog(const FileDialogOptions& options, QFileDialog::AcceptMode mode) {
  QFileDialog dialog(main_window(), qt_text(options.title), start_folder(options));
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.setAcceptMode(mode);
  dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  if (!options.filter_pattern.empty())
    dialog.setNameFilter(qt_text(options.filter_label + " (" + options.filter_pattern + ")"));
  if (!options.default_suffix.empty())
    dialog.setDefaultSuffix(
        qt_text(options.default_suffix).remove(0, options.default_suffix.starts_with('.') ? 1 : 0));
  if (!options.initial_name.empty()) dialog.selectFile(qt_text(options.initial_name));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const QFileInfo chosen(dialog.selectedFiles().front());
  if (!options.kind.empty())
    settings::remember_folder(options.kind, platform::path_from_utf8(chosen.absolutePath().toStdString()));
  return QDir::fromNativeSeparators(chosen.absoluteFilePath()).toStdString();
}

}  // namespace

QtInteraction::QtInteraction() = default;

QtInteraction::~QtInteraction() {
  progress_.reset();
  release_input();
}

void QtInteraction::show_error(const std::string& title, const std::string& text) {
  show_box(QMessageBox::Critical, title, text);
}

void QtInteraction::show_info(const std::string& title, const std::string& text) {
  show_box(QMessageBox::Information, title, text);
}

bool QtInteraction::ask_to_go_on(const std::string& title, const std::string& text,
                                 const std::string& go_on_label, const std::string& cancel_label) {
  QMessageBox box(QMessageBox::Question, qt_text(title), qt_text(text), QMessageBox::NoButton, main_window());
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  QPushButton* go_on = box.addButton(qt_text(go_on_label), QMessageBox::AcceptRole);
  QPushButton* cancel = box.addButton(qt_text(cancel_label), QMessageBox::RejectRole);
  box.setDefaultButton(cancel);
  box.setEscapeButton(cancel);
  box.exec();
  return box.clickedButton() == go_on;
}

std::optional<std::string> QtInteraction::choose_open_file(const FileDialogOptions& options) {
  return run_file_dialog(options, QFileDialog::AcceptOpen);
}

std::optional<std::string> QtInteraction::choose_save_file(const FileDialogOptions& options) {
  return run_file_dialog(options, QFileDialog::AcceptSave);
}

void QtInteraction::grab_input() {
  if (input_filter_ == nullptr) {
    input_filter_ = new InputGrab(this);
    qApp->installEventFilter(input_filter_);
  }
  if (QWidget* main = main_window()) main->repaint();
}

void QtInteraction::release_input() {
  delete input_filter_;
  input_filter_ = nullptr;
  // A failed task's mark stays on the taskbar button while its box is up.
  if (taskbar_marked_) show_on_taskbar(platform::TaskbarProgress::none);
  taskbar_marked_ = false;
}

// A task holds the GUI thread; each step of progress lets the windows redraw (the place
// a closed file dialog left) and answer, which is how "중지" reaches the task.
void QtInteraction::show_progress(const ProgressStep& step) {
  if (!progress_) progress_ = std::make_unique<ProgressWindow>();
  progress_->show_step(step);
  show_on_taskbar(platform::TaskbarProgress::normal, step.done, step.total);
  taskbar_marked_ = true;
  QCoreApplication::processEvents();
}

bool QtInteraction::stop_requested() {
  if (!progress_) return false;
  QCoreApplication::processEvents();
  return progress_->stop_requested();
}

void QtInteraction::end_progress(bool failed) {
  progress_.reset();
  if (!taskbar_marked_) return;
  if (failed) {
    show_on_taskbar(platform::TaskbarProgress::error);
  } else {
    show_on_taskbar(platform::TaskbarProgress::none);
    taskbar_marked_ = false;
  }
}

QWidget* QtInteraction::progress_window() const { return progress_ ? progress_->window() : nullptr; }

// May be called from a worker thread, as the AI dialog does. The queued connection makes the work
// wait for the GUI thread's event loop even when the caller is already on that thread.
void QtInteraction::post_to_gui(std::function<void()> work) {
  QMetaObject::invokeMethod(
      qApp, [work = std::move(work)] { run_guarded(work); }, Qt::QueuedConnection);
}

}  // namespace tamrivo::gui
