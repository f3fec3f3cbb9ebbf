// The Qt backend under the offscreen platform: the update window's widgets as its descriptor
// table describes them, events, the busy pointer, message boxes and the window picture.
#include <gtest/gtest.h>

#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtGui/QFontInfo>
#include <QtGui/QImage>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "host/layout_scale.h"
#include "host/qt/qt_backend.h"
#include "host/qt/qt_text.h"
#include "host/qt/qt_window.h"
#include "host/window_message.h"
#include "support/pictured_states.h"
#include "support/recorded_events.h"
#include "support/test_support.h"
#include "ui/w_update.h"

namespace {

using host::to_pixels;
using host::qt::to_qstring;

// One application for the whole run, so that no backend owns (and ends) it.
QApplication& application() {
    // QApplication keeps references to argc and argv for its whole lifetime, so both are static
    // and outlive it.
    static int argc = 1;
    static char name[] = "tests_qt";
    static char* argv[] = {name, nullptr};
    // The lambda runs once, on the first call. The application is never deleted, so it outlives
    // every backend the fixtures create and destroy. QT_QPA_PLATFORM is set before the
    // QApplication is built because the platform plugin is chosen at construction; offscreen needs
    // no display.
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *app;
}

using test_support::recorded_events;

// Spins a local event loop for the given time so that timers, posted calls and queued signals get
// delivered. The loop is the timer's context, so the quit never reaches a loop that has already
// gone.
void run_for(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Each test gets a fresh backend and a fresh update window built from the w_update descriptor. The
// recorded_events member collects the clicks, ticks and messages the window reports.
class qt_update_window : public ::testing::Test {
  protected:
    void SetUp() override {
        // A QApplication must exist before the backend creates any widget, so the shared one is
        // made first. The backend itself is given an argc of 0 and a null argv.
        application();
        int argc = 0;
        backend = std::make_unique<host::qt::qt_backend>(argc, nullptr);
        view = backend->create_window(ui::w_update::descriptor(), events);
        // The Qt-specific accessors (widget, top_level) need the concrete type. The ASSERT ends
        // SetUp early if the view is some other kind of window.
        window = dynamic_cast<host::qt::qt_window*>(view.get());
        ASSERT_NE(window, nullptr);
    }
    // Searches the descriptor's controls linearly by name and throws for a name that is not there.
    const host::control_descriptor& control(host::ustring_view name) const {
        for (const auto& c : ui::w_update::descriptor().controls)
            if (c.name == name) return c;
        throw std::runtime_error("no such control");
    }
    QWidget* widget(host::ustring_view name) const { return window->widget(name); }

    // Members are destroyed in reverse order, so view and backend go before the events they report
    // into.
    recorded_events events;
    std::unique_ptr<host::qt::qt_backend> backend;
    std::unique_ptr<host::window_view> view;
    host::qt::qt_window* window = nullptr;
};

TEST_F(qt_update_window, builds_every_control_in_creation_order) {
    const auto& descriptor = ui::w_update::descriptor();
    // The fixed count makes a change to the descriptor fail here rather than pass the loop
    // silently.
    ASSERT_EQ(descriptor.controls.size(), 16u);
    for (const auto& c : descriptor.controls) {
        QWidget* built = widget(c.name);
        ASSERT_NE(built, nullptr) << host::to_utf8(c.name);
        EXPECT_EQ(built->objectName(), to_qstring(c.name));
        EXPECT_EQ(built->parentWidget(), window->top_level());
        // Grid controls are skipped for text, because a grid shows rows rather than a caption.
        if (c.kind != host::control_kind::grid) {
            EXPECT_EQ(view->text(c.name), c.text);
        }
        EXPECT_EQ(view->visible(c.name), c.visible) << host::to_utf8(c.name);
    }
    EXPECT_FALSE(view->visible(u"st_8"));
    EXPECT_FALSE(view->visible(u"cb_2"));
    // The trailing space in the caption is part of the expected text.
    EXPECT_EQ(view->text(u"st_8"), u"Actualizando. Por Favor Espere ");
}

TEST_F(qt_update_window, keeps_the_proportions_of_the_layout) {
    QWidget* top = window->top_level();
    // The client size comes from layout units: 2030 by 956 are passed through client_width and
    // client_height.
    EXPECT_EQ(top->width(), host::client_width(2030));
    EXPECT_EQ(top->height(), host::client_height(956));
    for (const auto& c : ui::w_update::descriptor().controls) {
        const QRect r = widget(c.name)->geometry();
        // One scale on both axes: a control keeps its width-to-height ratio.
        EXPECT_NEAR(r.x() * host::units_per_pixel, c.x, 2) << host::to_utf8(c.name);
        EXPECT_NEAR(r.y() * host::units_per_pixel, c.y, 2);
        EXPECT_NEAR(r.width() * host::units_per_pixel, c.width, 2);
        EXPECT_NEAR(r.height() * host::units_per_pixel, c.height, 2);
        // Only visible, non-grid controls must fit inside the top-level window, since the grid is
        // placed below it.
        if (c.visible && c.kind != host::control_kind::grid) {
            EXPECT_TRUE(top->rect().contains(r)) << host::to_utf8(c.name) << " lies outside";
        }
    }
    // The work table lies below the client area: it exists but is never seen.
    EXPECT_GE(widget(u"dw_1")->geometry().top(), top->height());
}

TEST_F(qt_update_window, fonts_follow_the_descriptor) {
    for (const auto& c : ui::w_update::descriptor().controls) {
        const QFont font = widget(c.name)->font();
        EXPECT_EQ(font.family(), QStringLiteral("Tahoma"));
        EXPECT_EQ(font.pixelSize(), host::font_pixels(c.font.points)) << host::to_utf8(c.name);
        // The descriptor's weight is compared directly as a QFont::Weight, so it must already be
        // on Qt's weight scale.
        EXPECT_EQ(font.weight(), static_cast<QFont::Weight>(c.font.weight));
        EXPECT_EQ(font.underline(), c.font.underline);
    }
    EXPECT_TRUE(widget(u"shl_1")->font().underline());
    EXPECT_EQ(widget(u"st_5")->font().pixelSize(), 24);  // 18 pt
    // QFontInfo reports the family actually matched, which can differ from the one requested. That
    // family is checked only where Wine's Tahoma file is installed.
    if (std::filesystem::exists("/usr/share/wine/fonts/tahoma.ttf")) {
        EXPECT_EQ(QFontInfo(widget(u"st_3")->font()).family(), QStringLiteral("Tahoma"));
    }
}

TEST_F(qt_update_window, colours_flags_and_alignment) {
    // Reads a colour role from the named widget's own palette, which is where the backend applies
    // the descriptor's colours.
    const auto colour_of = [&](host::ustring_view name, QPalette::ColorRole role) {
        return widget(name)->palette().color(role);
    };
    EXPECT_EQ(colour_of(u"st_4", QPalette::WindowText), QColor(255, 255, 255));
    EXPECT_EQ(colour_of(u"st_4", QPalette::Window), QColor(0, 0, 128));
    EXPECT_EQ(colour_of(u"st_6", QPalette::Window), QColor(0, 0, 128));
    EXPECT_EQ(colour_of(u"st_5", QPalette::Window), QColor(0, 128, 0));
    EXPECT_EQ(colour_of(u"st_7", QPalette::Window), QColor(0, 128, 0));
    EXPECT_EQ(colour_of(u"st_8", QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_EQ(colour_of(u"st_8", QPalette::Window), QColor(255, 255, 255));
    // The hyperlink control takes the application's link colour rather than a fixed one.
    EXPECT_EQ(colour_of(u"shl_1", QPalette::WindowText),
              QApplication::palette().color(QPalette::Link));
    EXPECT_EQ(window->top_level()->palette().color(QPalette::Window), QColor(255, 255, 255));

    auto* em_1 = qobject_cast<QLineEdit*>(widget(u"em_1"));
    auto* em_2 = qobject_cast<QLineEdit*>(widget(u"em_2"));
    ASSERT_TRUE(em_1 && em_2);
    EXPECT_TRUE(em_1->isReadOnly());
    EXPECT_FALSE(em_2->isReadOnly());
    EXPECT_TRUE(em_1->hasFrame());
    // Alignment is masked to its horizontal bits because vertical flags may also be set.
    EXPECT_EQ(em_1->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(qobject_cast<QLabel*>(widget(u"st_8"))->alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);
    EXPECT_EQ(qobject_cast<QLabel*>(widget(u"st_4"))->alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignRight);
    EXPECT_EQ(qobject_cast<QLabel*>(widget(u"st_3"))->alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignLeft);
    // The hyperlink shows a pointing hand, and cb_1 is the default button, the one that Enter
    // presses.
    EXPECT_EQ(widget(u"shl_1")->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(qobject_cast<QPushButton*>(widget(u"cb_1"))->isDefault());
}

TEST_F(qt_update_window, logo_texts_in_front_and_the_group_box_behind) {
    QWidget* top = window->top_level();
    // childAt returns the topmost widget under a point, so sampling each control's centre checks
    // the stacking order rather than creation order alone.
    const auto at_centre = [&](host::ustring_view name) {
        return top->childAt(widget(name)->geometry().center());
    };
    EXPECT_EQ(at_centre(u"st_4"), widget(u"st_4"));  // above the navy block made after it
    EXPECT_EQ(at_centre(u"st_5"), widget(u"st_5"));  // above the green block
    EXPECT_EQ(at_centre(u"em_1"), widget(u"em_1"));  // not covered by the group box
    EXPECT_EQ(at_centre(u"st_1"), widget(u"st_1"));
}

TEST_F(qt_update_window, clicks_timer_and_messages_reach_the_events) {
    // A click is recorded under the control's name.
    qobject_cast<QPushButton*>(widget(u"cb_1"))->click();
    EXPECT_EQ(events.clicks, std::vector<host::ustring>{u"cb_1"});

    // With a timer value of 1, ticks fall at about 1000 and 2000 ms, so a 2400 ms run sees 2.
    // After set_timer(0), another 1300 ms adds none.
    view->set_timer(1);
    run_for(2400);
    EXPECT_EQ(events.ticks, 2);
    view->set_timer(0);
    run_for(1300);
    EXPECT_EQ(events.ticks, 2);

    // send_message is checked as synchronous: the message is already recorded when the call
    // returns. wparam 7 and lparam -3 keep their sign in the recorded tuple.
    EXPECT_TRUE(host::send_message(view->handle(), 1025, 7, -3));
    ASSERT_EQ(events.messages.size(), 1u);
    EXPECT_EQ(events.messages[0], std::make_tuple(1025u, std::uintptr_t{7}, std::intptr_t{-3}));
}

TEST_F(qt_update_window, busy_pointer_lasts_for_the_event) {
    Qt::CursorShape during = Qt::ArrowCursor;
    // The pointer is set twice inside one click. During the handler it must be the wait cursor;
    // once the event ends, no override cursor may be left behind.
    events.on_click = [&] {
        backend->set_busy_pointer();
        backend->set_busy_pointer();
        during = QApplication::overrideCursor() ? QApplication::overrideCursor()->shape()
                                                : Qt::ArrowCursor;
    };
    qobject_cast<QPushButton*>(widget(u"cb_1"))->click();
    EXPECT_EQ(during, Qt::WaitCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(qt_update_window, repaint_lets_no_queued_event_in) {
    bool delivered = false;
    // The queued call is posted before repaint_now. repaint_now must paint st_8 without
    // dispatching it, and a short run of the loop then delivers it.
    QMetaObject::invokeMethod(
        window->top_level(), [&] { delivered = true; }, Qt::QueuedConnection);
    view->set_visible(u"st_8", true);
    view->repaint_now();
    EXPECT_FALSE(delivered);
    EXPECT_TRUE(widget(u"st_8")->isVisible());
    run_for(10);
    EXPECT_TRUE(delivered);
}

TEST_F(qt_update_window, grid_shows_imported_rows_after_a_repaint) {
    auto& rows = view->table(u"dw_1");
    ASSERT_NE(rows.definition(), nullptr);
    // import_string returns the number of rows imported: one tab-separated row here. The grid's
    // model shows the row only after repaint_now.
    ASSERT_EQ(rows.import_string(u"a.txt\t\t2024-03-05 07:08:09\t1000\t0.25\t250\tA\tN\t\ta.txt"),
              1);
    view->repaint_now();
    auto* grid = qobject_cast<QAbstractItemView*>(widget(u"dw_1"));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->model()->rowCount(), 1);
    EXPECT_EQ(grid->model()->columnCount(), 10);
    // The header text keeps its leading space.
    EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral(" Name"));
    EXPECT_EQ(grid->model()->index(0, 9).data().toString(), QStringLiteral("a.txt"));
}

TEST_F(qt_update_window, event_loop_ends_with_the_programs_code_or_1_when_closed) {
    // Closing the window ends the loop with 1; quit(0) ends it with 0. The last call arms no
    // timer, so it would hang if a finished loop blocked again.
    QTimer::singleShot(20, [&] { view->close(); });
    EXPECT_EQ(backend->run_event_loop(), 1);
    QTimer::singleShot(20, [&] { backend->quit(0); });
    EXPECT_EQ(backend->run_event_loop(), 0);
    // Ended already: a further run returns at once.
    EXPECT_EQ(backend->run_event_loop(), 0);
}

TEST_F(qt_update_window, progress_bar_shows_percent_or_busy) {
    auto* bar = qobject_cast<QProgressBar*>(widget(u"hpb_1"));
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(view->visible(u"hpb_1"));
    // nullopt means no known amount: a maximum of 0 gives Qt's busy bar. A number switches back to
    // a 0–100 range with that value.
    view->set_progress(u"hpb_1", std::nullopt);
    EXPECT_EQ(bar->maximum(), 0);  // Qt's busy bar
    view->set_progress(u"hpb_1", 45);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->value(), 45);
}

// What host::run_while_answering does with the backend: a worker that posts its end while the
// GUI thread runs a nested loop; the user closes the window meanwhile.
TEST_F(qt_update_window, a_close_during_work_keeps_the_window_and_asks_the_work_to_stop) {
    // closed is atomic because the worker reads it while the GUI thread sets it during the nested
    // loop. finished is set only on the GUI thread, through post, and saw_close is read only after
    // join.
    std::atomic<bool> closed{false};
    bool finished = false;
    bool saw_close = false;
    QTimer::singleShot(100, [&] { window->top_level()->close(); });
    std::thread worker([&] {
        // The worker polls for up to 100 × 50 ms = 5 s. The close comes at 100 ms, so a close that
        // never reached closed would show up as saw_close being false.
        for (int i = 0; i < 100 && !closed; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        saw_close = closed;
        backend->post([&] { finished = true; });
    });
    // The nested loop runs until finished is true. A close during it sets closed instead of
    // closing the window, which is why the window is still visible afterwards.
    backend->run_nested_loop([&] { return finished; }, closed);
    worker.join();
    EXPECT_TRUE(saw_close);
    EXPECT_TRUE(window->top_level()->isVisible());
    // Outside a nested loop a close closes.
    window->top_level()->close();
    EXPECT_FALSE(window->top_level()->isVisible());
}

// Pairs each host icon with the QMessageBox icon it must produce.
struct box_case {
    host::icon kind;
    QMessageBox::Icon shown;
};

TEST_F(qt_update_window, message_boxes_carry_title_text_and_icon) {
    for (const box_case c : {box_case{host::icon::information, QMessageBox::Information},
                             box_case{host::icon::stop_sign, QMessageBox::Critical},
                             box_case{host::icon::exclamation, QMessageBox::Warning}}) {
        QString title, text;
        QMessageBox::Icon shown = QMessageBox::NoIcon;
        int buttons = 0;
        // The timer fires inside the modal loop of show_message_box. It reads the active box and
        // accepts it so that the call returns. If no box is found, the values keep their defaults
        // and the expectations below fail.
        QTimer::singleShot(50, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            title = box->windowTitle();
            text = box->text();
            shown = box->icon();
            buttons = static_cast<int>(box->buttons().size());
            box->accept();
        });
        backend->show_message_box(u"Aviso", u"Zorlumo Input Error", c.kind);
        EXPECT_EQ(title, QStringLiteral("Aviso"));
        EXPECT_EQ(text, QStringLiteral("Zorlumo Input Error"));
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(buttons, 1);
    }
}

// The README's picture. Set DROVAK_WINDOW_PICTURE to a path to (re)write it there.
TEST_F(qt_update_window, picture_of_the_window) {
    // The picture is taken after show_countdown has put the window into its countdown state.
    test_support::show_countdown(*view, 42);
    const QImage picture = window->top_level()->grab().toImage();
    // The width is divided by the device pixel ratio so it compares in logical pixels, as widget
    // sizes are.
    EXPECT_EQ(picture.width() / picture.devicePixelRatio(), window->top_level()->width());
    const auto colour_at = [&](host::ustring_view name, QPoint offset) {
        return picture.pixelColor(widget(name)->geometry().topLeft() + offset);
    };
    // Samples are taken a few pixels inside each block so that borders do not affect them. The
    // top-right corner must show the white window background.
    EXPECT_EQ(colour_at(u"st_6", {2, 2}), QColor(0, 0, 128));
    EXPECT_EQ(colour_at(u"st_7", {widget(u"st_7")->width() - 3, 2}), QColor(0, 128, 0));
    EXPECT_EQ(picture.pixelColor(picture.width() - 2, 2), QColor(255, 255, 255));
    test_support::temp_dir folder;
    EXPECT_TRUE(picture.save(QString::fromStdString((folder / "window.png").string())));
    // A PNG of more than 1000 bytes shows that the picture actually holds content.
    EXPECT_GT(std::filesystem::file_size(folder / "window.png"), 1000u);
    if (const char* target = std::getenv("DROVAK_WINDOW_PICTURE")) {
        EXPECT_TRUE(picture.save(QString::fromLocal8Bit(target)));
    }
}

// The README's picture of a download. Set DROVAK_DOWNLOADING_PICTURE to a path to (re)write it.
TEST_F(qt_update_window, picture_of_the_window_while_downloading) {
    test_support::show_download(*view);
    const QImage picture = window->top_level()->grab().toImage();
    // The bar's filled part differs from its empty part.
    const QRect bar = widget(u"hpb_1")->geometry();
    const int y = bar.center().y();
    EXPECT_NE(picture.pixelColor(bar.left() + bar.width() / 5, y),
              picture.pixelColor(bar.right() - bar.width() / 5, y));
    test_support::temp_dir folder;
    EXPECT_TRUE(picture.save(QString::fromStdString((folder / "downloading.png").string())));
    if (const char* target = std::getenv("DROVAK_DOWNLOADING_PICTURE")) {
        EXPECT_TRUE(picture.save(QString::fromLocal8Bit(target)));
    }
}

}  // namespace
