/*
 * Builds a fixed-size top-level Qt window from a window descriptor, with one child widget per
 * control, and carries out the host's calls on those controls by control name. The constructor
 * first builds every widget, then stacks and hides them in a second pass, and finally hooks up the
 * close guard, a timer and a message target before centring and showing the window. Every event a
 * widget, the timer or a message raises goes through raise_event, so it runs inside one of the
 * backend's event scopes. Grid controls keep their rows in a host table owned by the window and
 * read through a grid_model, and the views must be destroyed before those tables.
 */
#include "host/qt/qt_window.h"

#include <QtCore/QAbstractTableModel>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleFactory>
#include <QtWidgets/QTableView>
#include <algorithm>

#include "host/layout_scale.h"
#include "host/qt/qt_text.h"
#include "host/window_message.h"

namespace host::qt {

// The rows of a host table as Qt's views read them; the host table stays the data's owner.
class grid_model : public QAbstractTableModel {
  public:
    // Keeps only a reference, so the table must outlive the model and every view on it; qt_window
    // declares tables_ before models_ and resets top_ first.
    explicit grid_model(const host::table& rows) : rows_(rows) {}
    int rowCount(const QModelIndex& parent = {}) const override {
        // A table model is flat: only the invisible root has children, so any valid parent gets
        // zero rows.
        return parent.isValid() ? 0 : static_cast<int>(rows_.row_count());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        // Reports zero columns while the table has no column definition.
        return parent.isValid() || !rows_.definition()
                   ? 0
                   : static_cast<int>(rows_.definition()->size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid()) return {};
        // Qt's column number indexes the definition, and the cell is then fetched by that column's
        // name.
        const auto& column = rows_.definition()->at(static_cast<std::size_t>(index.column()));
        // The host table counts rows from 1, so Qt row 0 reads host row 1.
        return to_qstring(
            rows_.get_item_string(static_cast<std::size_t>(index.row()) + 1, column.name));
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        // Vertical headers and other roles fall back to the base class.
        if (role != Qt::DisplayRole || orientation != Qt::Horizontal || !rows_.definition())
            return QAbstractTableModel::headerData(section, orientation, role);
        return to_qstring(rows_.definition()->at(static_cast<std::size_t>(section)).header);
    }
    // Rows are imported behind the view's back; this makes it read them afresh.
    void refresh() {
        // An empty reset pair is enough: the views drop what they cached and ask rowCount and data
        // again.
        beginResetModel();
        endResetModel();
    }

  private:
    const host::table& rows_;
};

namespace {

// A link label: shows its address and opens it when clicked.
class hyperlink_label : public QLabel {
  public:
    using QLabel::QLabel;

  protected:
    // Opens only when the button is released over the label, so pressing and then dragging away
    // cancels the click; the label's text is used as the address.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            QDesktopServices::openUrl(QUrl(text()));
        QLabel::mouseReleaseEvent(event);
    }
};

// Keeps a window open that the user closes while the backend runs a nested loop: the close
// becomes a request the running work answers (see qt_backend::hold_close).
class close_guard : public QObject {
  public:
    close_guard(qt_backend& owner, QObject* parent) : QObject(parent), owner_(owner) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // hold_close answers true only while the backend runs a nested loop; the close is then
        // ignored and swallowed, and otherwise it proceeds as usual.
        if (event->type() == QEvent::Close && owner_.hold_close()) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    qt_backend& owner_;
};

// Left, and any value not listed, falls through to AlignLeft.
Qt::Alignment horizontal(alignment align) {
    switch (align) {
        case alignment::center:
            return Qt::AlignHCenter;
        case alignment::right:
            return Qt::AlignRight;
        case alignment::left:
            break;
    }
    return Qt::AlignLeft;
}

// A colour of the descriptor, or nothing when the toolkit's default applies.
std::optional<QColor> resolve(const colour& value, const QPalette& system) {
    // Fixed colours come from the descriptor's RGB, the two system roles come from the application
    // palette, and toolkit_default yields nothing so the widget keeps its own palette.
    switch (value.kind) {
        case colour::role::fixed:
            return QColor(value.value.r, value.value.g, value.value.b);
        case colour::role::window_text:
            return system.color(QPalette::WindowText);
        case colour::role::link:
            return system.color(QPalette::Link);
        case colour::role::toolkit_default:
            break;
    }
    return std::nullopt;
}

QFont make_font(const font_spec& wanted) {
    QFont font(to_qstring(wanted.face));
    // The size is set in pixels from font_pixels, matching the geometry that to_pixels gives.
    font.setPixelSize(font_pixels(wanted.points));
    // The weight passes unchanged into QFont::Weight, so it must already be on Qt's weight scale.
    font.setWeight(static_cast<QFont::Weight>(wanted.weight));
    font.setUnderline(wanted.underline);
    return font;
}

// Applies the descriptor's colours to the palette roles the widget kind paints with.
void apply_colours(QWidget& widget, const control_descriptor& control) {
    const QPalette system = QApplication::palette();
    QPalette palette = widget.palette();
    // Edits paint text on Base, buttons on Button and every other kind on Window, so each colour
    // goes to the role that kind actually paints with.
    const bool edit = control.kind == control_kind::single_line_edit;
    const bool button = control.kind == control_kind::push_button;
    if (const auto text = resolve(control.text_colour, system)) {
        palette.setColor(edit     ? QPalette::Text
                         : button ? QPalette::ButtonText
                                  : QPalette::WindowText,
                         *text);
    }
    if (const auto background = resolve(control.background, system)) {
        palette.setColor(edit     ? QPalette::Base
                         : button ? QPalette::Button
                                  : QPalette::Window,
                         *background);
        // A child widget paints no background of its own without auto-fill, so the colour would
        // not show.
        widget.setAutoFillBackground(true);
    }
    widget.setPalette(palette);
}

}  // namespace

qt_window::qt_window(qt_backend& owner, const window_descriptor& descriptor, window_events& events)
    : owner_(owner), events_(events), top_(std::make_unique<QWidget>()) {
    top_->setWindowTitle(to_qstring(descriptor.title));
    // The window cannot be resized; its size comes from the descriptor through client_width and
    // client_height.
    top_->setFixedSize(client_width(descriptor.width), client_height(descriptor.height));
    if (const auto background = resolve(descriptor.background, QApplication::palette())) {
        QPalette palette = top_->palette();
        palette.setColor(QPalette::Window, *background);
        top_->setPalette(palette);
        top_->setAutoFillBackground(true);
    }
    // Each entry keeps a pointer into descriptor.controls, so the descriptor must outlive the
    // window; with duplicate names, emplace keeps the first entry.
    for (const auto& control : descriptor.controls)
        controls_.emplace(control.name, control_entry{&control, build(control)});
    // Group boxes only frame what lies in them: behind everything, and never taking a click.
    // Controls kept in front come above the ones created after them.
    for (const auto& control : descriptor.controls) {
        // This pass runs after all widgets exist, so raising a kept-in-front control puts it above
        // the controls built after it.
        QWidget* built = controls_.at(control.name).widget;
        if (control.kind == control_kind::group_box) {
            built->lower();
            built->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        if (control.kept_in_front) built->raise();
        built->setHidden(!control.visible);
    }
    // The guard is parented to top_, so Qt deletes it with the window.
    top_->installEventFilter(new close_guard(owner_, top_.get()));
    // The timer is owned by top_ and stays idle until set_timer starts it.
    timer_ = new QTimer(top_.get());
    QObject::connect(timer_, &QTimer::timeout,
                     [this] { raise_event([this] { events_.on_timer(); }); });
    // Messages sent to this window's handle reach on_message inside an event scope; the handle is
    // released in the destructor.
    handle_ = register_message_target(
        [this](std::uint32_t message, std::uintptr_t word, std::intptr_t long_param) {
            raise_event([&] { events_.on_message(message, word, long_param); });
        });
    // Centred on the primary screen's available area; without a screen, Qt decides where the
    // window goes.
    if (const QScreen* screen = QApplication::primaryScreen())
        top_->move(screen->availableGeometry().center() - top_->rect().center());
    top_->show();
}

qt_window::~qt_window() {
    // Unregistered before anything is torn down, so no message reaches events_ once destruction
    // has begun.
    unregister_message_target(handle_);
    // The widgets go first: a grid's view must not outlive the rows it shows.
    top_.reset();
}

QWidget* qt_window::build(const control_descriptor& control) {
    QWidget* parent = top_.get();
    QWidget* built = nullptr;
    const QString text = to_qstring(control.text);
    switch (control.kind) {
        case control_kind::static_text:
        case control_kind::hyperlink: {
            // Plain text format keeps any markup in the text from being interpreted.
            auto* label = control.kind == control_kind::hyperlink ? new hyperlink_label(parent)
                                                                  : new QLabel(parent);
            label->setTextFormat(Qt::PlainText);
            label->setText(text);
            label->setAlignment(horizontal(control.align) | Qt::AlignTop);
            if (control.border) label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            if (control.kind == control_kind::hyperlink) label->setCursor(Qt::PointingHandCursor);
            built = label;
            break;
        }
        case control_kind::push_button: {
            auto* button = new QPushButton(text, parent);
            // Both flags follow the descriptor, so a button that is not the default does not take
            // Enter even when it has the focus.
            button->setDefault(control.default_button);
            button->setAutoDefault(control.default_button);
            // The name is copied into the lambda, so a click still names its control without
            // depending on the descriptor.
            const ustring name = control.name;
            QObject::connect(button, &QPushButton::clicked, [this, name] {
                // &name refers to the outer lambda's copy, which lives for the whole synchronous
                // call.
                raise_event([this, &name] { events_.on_clicked(name); });
            });
            built = button;
            break;
        }
        case control_kind::single_line_edit: {
            auto* edit = new QLineEdit(text, parent);
            edit->setReadOnly(control.read_only);
            edit->setFrame(control.border);
            edit->setAlignment(horizontal(control.align) | Qt::AlignVCenter);
            built = edit;
            break;
        }
        case control_kind::group_box: {
            // The classic etched frame with its caption on the line; the default style would
            // shade the framed area grey behind the white texts inside it.
            auto* group = new QGroupBox(text, parent);
            // Keeps the default style when the Windows style is not available; the style is
            // parented to the group, so it is deleted with it.
            if (QStyle* classic = QStyleFactory::create(QStringLiteral("Windows"))) {
                classic->setParent(group);
                group->setStyle(classic);
            }
            built = group;
            break;
        }
        case control_kind::progress_bar: {
            auto* bar = new QProgressBar(parent);
            // Starts determinate and empty; set_progress switches between this range and the busy
            // one.
            bar->setRange(0, 100);
            bar->setValue(0);
            bar->setTextVisible(false);
            built = bar;
            break;
        }
        case control_kind::grid: {
            // operator[] creates the table on first use, and std::map keeps its address stable
            // while other tables are added, which the model's reference relies on.
            auto& rows = tables_[control.name];
            rows.bind(control.columns);
            auto model = std::make_unique<grid_model>(rows);
            auto* view = new QTableView(parent);
            // setModel does not take ownership: models_ keeps the model, and the destructor
            // removes the view before it.
            view->setModel(model.get());
            view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            view->setFrameStyle(control.border ? QFrame::Panel | QFrame::Sunken : QFrame::NoFrame);
            models_[control.name] = std::move(model);
            built = view;
            break;
        }
    }
    built->setObjectName(to_qstring(control.name));
    built->setFont(make_font(control.font));
    // Descriptor coordinates and sizes are turned into pixels within top_.
    built->setGeometry(to_pixels(control.x), to_pixels(control.y), to_pixels(control.width),
                       to_pixels(control.height));
    apply_colours(*built, control);
    return built;
}

void qt_window::raise_event(const std::function<void()>& event) {
    // A nested event, such as a message box shown inside a click, stays within the outer scope, so
    // a busy pointer lasts until the first event returns.
    qt_backend::event_scope scope(owner_);
    event();
}

QWidget* qt_window::widget(ustring_view control) const {
    // An unknown name gives null, and every accessor below then does nothing or returns an empty
    // or false value.
    const auto it = controls_.find(ustring(control));
    return it == controls_.end() ? nullptr : it->second.widget;
}

void qt_window::set_text(ustring_view control, ustring_view text) {
    QWidget* target = widget(control);
    const QString value = to_qstring(text);
    // Only kinds that carry text are changed; progress bars and grids are left alone, and
    // hyperlinks count as labels.
    if (auto* label = qobject_cast<QLabel*>(target))
        label->setText(value);
    else if (auto* button = qobject_cast<QPushButton*>(target))
        button->setText(value);
    else if (auto* edit = qobject_cast<QLineEdit*>(target))
        edit->setText(value);
    else if (auto* group = qobject_cast<QGroupBox*>(target))
        group->setTitle(value);
}

ustring qt_window::text(ustring_view control) const {
    QWidget* target = widget(control);
    if (auto* label = qobject_cast<QLabel*>(target)) return from_qstring(label->text());
    if (auto* button = qobject_cast<QPushButton*>(target)) return from_qstring(button->text());
    if (auto* edit = qobject_cast<QLineEdit*>(target)) return from_qstring(edit->text());
    if (auto* group = qobject_cast<QGroupBox*>(target)) return from_qstring(group->title());
    return {};
}

void qt_window::set_visible(ustring_view control, bool visible) {
    if (QWidget* target = widget(control)) target->setHidden(!visible);
}

bool qt_window::visible(ustring_view control) const {
    const QWidget* target = widget(control);
    // Reports the control's own hidden flag, not whether it actually shows on screen.
    return target && !target->isHidden();
}

void qt_window::set_progress(ustring_view control, std::optional<int> percent) {
    auto* bar = qobject_cast<QProgressBar*>(widget(control));
    if (!bar) return;
    // nullopt means the amount is unknown.
    if (!percent) {
        bar->setRange(0, 0);  // Qt's busy bar
        return;
    }
    // The range is restored in case an earlier call made the bar busy, and the value is clamped,
    // so 150 shows 100 and -5 shows 0.
    bar->setRange(0, 100);
    bar->setValue(std::clamp(*percent, 0, 100));
}

void qt_window::set_timer(int seconds) {
    // Zero or a negative count stops the timer; a positive count restarts it from now, so 5 gives
    // a 5000 ms interval that repeats until stopped.
    if (seconds <= 0) {
        timer_->stop();
        return;
    }
    timer_->start(seconds * 1000);
}

void qt_window::repaint_now() {
    // Every grid reloads its rows first, so rows imported since the last call get painted.
    for (auto& [name, model] : models_) model->refresh();
    // Paints at once: no event is processed, so no click can slip in before the work begins.
    top_->repaint();
}

host::table& qt_window::table(ustring_view control) {
    // An unknown name makes a new, unbound table rather than failing.
    return tables_[ustring(control)];
}

void qt_window::close() {
    // QWidget::close sends a close event through the close guard, so this close is held like the
    // user's own while a nested loop runs.
    top_->close();
}

}  // namespace host::qt
