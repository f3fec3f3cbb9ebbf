#pragma once
// A window of the Qt backend: a top-level QWidget with one child widget per control of the
// descriptor, in creation order. Used by qt_backend; tests inspect its widgets.

#include <QtWidgets/QWidget>
#include <functional>
#include <map>
#include <memory>

#include "host/qt/qt_backend.h"
#include "host/window.h"

namespace host::qt {

class grid_model;

class qt_window : public window_view {
  public:
    qt_window(qt_backend& owner, const window_descriptor& descriptor, window_events& events);
    ~qt_window() override;

    void set_text(ustring_view control, ustring_view text) override;
    ustring text(ustring_view control) const override;
    void set_visible(ustring_view control, bool visible) override;
    bool visible(ustring_view control) const override;
    void set_progress(ustring_view control, std::optional<int> percent) override;
    void set_timer(int seconds) override;
    void repaint_now() override;
    host::table& table(ustring_view control) override;
    std::uint32_t handle() const override { return handle_; }
    void close() override;

    QWidget* top_level() const { return top_.get(); }
    // The widget of a control, or null for an unknown name.
    QWidget* widget(ustring_view control) const;

  private:
    struct control_entry {
        const control_descriptor* descriptor;
        QWidget* widget;  // owned by top_
    };
    QWidget* build(const control_descriptor& control);
    void raise_event(const std::function<void()>& event);

    qt_backend& owner_;
    window_events& events_;
    std::unique_ptr<QWidget> top_;
    std::map<ustring, control_entry> controls_;
    std::map<ustring, host::table> tables_;
    std::map<ustring, std::unique_ptr<grid_model>> models_;
    class QTimer* timer_ = nullptr;
    std::uint32_t handle_ = 0;
};

}  // namespace host::qt
