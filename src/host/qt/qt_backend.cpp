#include "host/qt/qt_backend.h"

#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtGui/QFontDatabase>
#include <QtWidgets/QMessageBox>

#include "host/qt/qt_text.h"
#include "host/qt/qt_window.h"

namespace host::qt {
namespace {

// Wine's Tahoma is drawn to Tahoma's metrics, so texts take the room the layout gives them.
// Only the regular face is loaded: Wine's bold face draws its small sizes from the same
// bitmaps as the regular one, so bold texts would not look bold; Qt emboldens the regular
// face instead.
constexpr const char* wine_tahoma_file = "/usr/share/wine/fonts/tahoma.ttf";

QMessageBox::Icon qt_icon(icon kind) {
    switch (kind) {
        case icon::stop_sign:
            return QMessageBox::Critical;
        case icon::exclamation:
            return QMessageBox::Warning;
        case icon::information:
            break;
    }
    return QMessageBox::Information;
}

}  // namespace

void ensure_tahoma() {
    if (QFontDatabase::hasFamily(QStringLiteral("Tahoma"))) return;
    if (QFile::exists(QString::fromLatin1(wine_tahoma_file)))
        QFontDatabase::addApplicationFont(QString::fromLatin1(wine_tahoma_file));
    if (!QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
        QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                                   {QStringLiteral("DejaVu Sans Condensed"),
                                    QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
}

qt_backend::qt_backend(int& argc, char** argv) {
    if (!QApplication::instance()) owned_application_ = std::make_unique<QApplication>(argc, argv);
    post_target_ = std::make_unique<QObject>();
    ensure_tahoma();
}

qt_backend::~qt_backend() {
    if (busy_) QApplication::restoreOverrideCursor();
}

void qt_backend::show_message_box(ustring_view title, ustring_view text, icon kind) {
    QMessageBox box(qt_icon(kind), to_qstring(title), to_qstring(text), QMessageBox::Ok,
                    QApplication::activeWindow());
    // The box itself shows the normal pointer even while the window behind it is busy.
    if (busy_) QApplication::setOverrideCursor(Qt::ArrowCursor);
    box.exec();
    if (busy_) QApplication::restoreOverrideCursor();
}

std::unique_ptr<window_view> qt_backend::create_window(const window_descriptor& descriptor,
                                                       window_events& events) {
    return std::make_unique<qt_window>(*this, descriptor, events);
}

int qt_backend::run_event_loop() {
    if (quitting_) return exit_code_;
    QApplication::exec();
    // Without end_program the loop ended because the last window was closed.
    return quitting_ ? exit_code_ : 1;
}

void qt_backend::quit(int exit_code) {
    quitting_ = true;
    exit_code_ = exit_code;
    QCoreApplication::exit(exit_code);
}

void qt_backend::set_busy_pointer() {
    if (busy_) return;
    busy_ = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

qt_backend::event_scope::event_scope(qt_backend& owner) : owner_(owner) {
    ++owner_.event_depth_;
}

qt_backend::event_scope::~event_scope() {
    if (--owner_.event_depth_ == 0 && owner_.busy_) {
        owner_.busy_ = false;
        QApplication::restoreOverrideCursor();
    }
}

void qt_backend::post(std::function<void()> task) {
    QMetaObject::invokeMethod(
        post_target_.get(),
        [this, task = std::move(task)] {
            task();
            if (nested_ && (*nested_->finished)()) nested_->loop->quit();
        },
        Qt::QueuedConnection);
}

void qt_backend::run_nested_loop(const std::function<bool()>& finished,
                                 std::atomic<bool>& close_requested) {
    if (finished()) return;
    QEventLoop loop;
    nested_loop state{&loop, &finished, &close_requested};
    nested_loop* const outer = nested_;
    nested_ = &state;
    loop.exec();
    nested_ = outer;
}

bool qt_backend::hold_close() {
    if (!nested_) return false;
    *nested_->close_requested = true;
    return true;
}

}  // namespace host::qt
