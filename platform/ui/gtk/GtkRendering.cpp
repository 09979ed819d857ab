/*
 * Builds a GTK widget tree that mirrors a view tree and keeps the two in step. A Rendering is
 * owned by the root widget through object data. It creates one Element per view, depth first. It
 * observes each view's keys with kObserveInitial, so every widget starts in the model's state, and
 * it connects widget signals that carry user input back to the model. mUpdating marks widget
 * changes made from the model so their signals are not taken as input. Once the root widget is
 * inside a toplevel window, a key-press handler on that window offers Return, Enter and Escape to
 * the root view first.
 */
#include "ui/gtk/GtkRendering.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kvo/Observable.h"
#include "ui/Control.h"
#include "ui/Event.h"
#include "ui/View.h"
#include "ui/Window.h"

namespace vn::GtkRendering {
namespace {

// kViewKey maps every widget to its view for viewOf. kRenderingKey holds the rendering on the root
// widget, with a destroy notify that deletes it.
constexpr const char* kViewKey = "vn-view";
constexpr const char* kRenderingKey = "vn-rendering";

// The destructor removes observers for exactly these lists, so they must match the addObserver
// calls in buildView.
const char* const kViewKeys[] = {"hidden", "enabled"};
const char* const kControlKeys[] = {"value", "title", "contentValues"};

// The key event the plug-in would see for a GDK key press, for the keys a
// view answers as key equivalents; nullopt for any other key.
std::optional<Event> keyEquivalentOf(const GdkEventKey& key) {
  // Each key maps to the Event the model's key-equivalent handling compares against. Return and
  // ISO Enter become the same event.
  switch (key.keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_ISO_Enter:
      return Event::keyDown(Event::kReturnCharacter, Event::kReturnKeyCode);
    case GDK_KEY_KP_Enter:
      return Event::keyDown(Event::kEnterCharacter);
    case GDK_KEY_Escape:
      return Event::keyDown(Event::kEscapeCharacter, Event::kEscapeKeyCode);
    default:
      return std::nullopt;
  }
}

class Rendering;

// One view and its widget. `input` is the widget the user types into or
// acts on (the entry inside a combo box), else the widget itself.
struct Element {
  Rendering* rendering;
  View* view;
  Control* control;  // null for containers
  GtkWidget* widget;
  GtkWidget* input;
};

class Rendering final : public Observer {
 public:
  explicit Rendering(View& root) : mRoot(root) {}

  // Runs from the root's "destroy" signal, before its children are destroyed, so every widget here
  // still exists. Each element's handlers were connected with the element as user data and the
  // root's with this. Clearing kViewKey makes viewOf return null for widgets that outlive the
  // rendering. Observers are removed with the same context they were added with.
  ~Rendering() {
    detachFromToplevel();
    g_signal_handlers_disconnect_by_data(mRootWidget, this);
    for (auto& element : mElements) {
      g_signal_handlers_disconnect_by_data(element->widget, element.get());
      if (element->input != element->widget)
        g_signal_handlers_disconnect_by_data(element->input, element.get());
      g_object_set_data(G_OBJECT(element->widget), kViewKey, nullptr);
      const void* context = this;
      for (const char* key : kViewKeys) element->view->removeObserver(this, key, context);
      if (element->control)
        for (const char* key : kControlKeys) element->view->removeObserver(this, key, context);
    }
  }

  GtkWidget* build() {
    GtkWidget* root = buildView(mRoot);
    mRootWidget = root;
    // The widget owns the rendering: replacing or clearing this data deletes it.
    g_object_set_data_full(G_OBJECT(root), kRenderingKey, this,
                           [](gpointer data) { delete static_cast<Rendering*>(data); });
    // The signal fires when the root moves into or out of a toplevel; attachToToplevel then moves
    // the key handler.
    g_signal_connect(root, "hierarchy-changed",
                     G_CALLBACK(+[](GtkWidget*, GtkWidget*, gpointer data) {
                       static_cast<Rendering*>(data)->attachToToplevel();
                     }),
                     this);
    // Widgets in the tree must not outlive the observations: end them as
    // soon as destruction starts, before the children go.
    g_signal_connect(root, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
                       // Clearing the data runs the destroy notify from build(), deleting the
                       // rendering while the child widgets are still alive.
                       g_object_set_data(G_OBJECT(widget), kRenderingKey, nullptr);
                     }),
                     nullptr);
    return root;
  }

  void observeValueForKeyPath(const std::string& key, Observable& object, const KeyValueChange&,
                              const void*) override {
    // Views are matched by address against each element, so one notification updates the widget of
    // the view that sent it.
    for (auto& element : mElements)
      if (element->view == &object) show(*element, key);
  }

 private:
  GtkWidget* buildView(View& view) {
    // Controls become leaf widgets; any other view becomes a box whose subviews are built
    // recursively.
    auto* control = dynamic_cast<Control*>(&view);
    GtkWidget* widget = control ? makeControlWidget(*control) : makeBox(view);
    auto element = std::make_unique<Element>(Element{this, &view, control, widget, widget});
    if (control && control->kind() == Control::Kind::kComboBox)
      element->input = gtk_bin_get_child(GTK_BIN(widget));
    Element& e = *element;
    // The element is stored before its children are built, so mElements is in depth-first
    // pre-order. The unique_ptr keeps its address fixed as signal user data while the vector
    // grows.
    mElements.push_back(std::move(element));

    const std::string& id = view.identifier();
    gtk_widget_set_name(widget, id.c_str());
    AtkObject* accessible = gtk_widget_get_accessible(widget);
    atk_object_set_name(accessible, id.c_str());
    atk_object_set_accessible_id(accessible, id.c_str());
    g_object_set_data(G_OBJECT(widget), kViewKey, &view);
    // Shown or hidden by the model only: a host's gtk_widget_show_all must
    // not show a hidden view.
    gtk_widget_set_no_show_all(widget, TRUE);

    if (!control) {
      const bool row = view.layout() == View::Layout::kRow;
      for (const auto& child : view.subviews()) {
        GtkWidget* childWidget = buildView(*child);
        // In a row, subviews chosen by expandsInRow share the spare width. A column gives no
        // subview extra space.
        gtk_box_pack_start(GTK_BOX(widget), childWidget, row && expandsInRow(*child), TRUE, 0);
      }
    }
    connectInput(e);
    const void* context = this;
    // Observing comes after connectInput. The initial notifications run through show() with
    // mUpdating set, so the freshly connected signals don't feed the initial values back as input.
    for (const char* key : kViewKeys) view.addObserver(this, key, kObserveInitial, context);
    if (control)
      for (const char* key : kControlKeys) view.addObserver(this, key, kObserveInitial, context);
    return widget;
  }

  // Containers and wide controls (text fields, combo boxes, choices, progress bars) take extra
  // width in a row; labels, buttons and check boxes keep their natural width.
  static bool expandsInRow(const View& view) {
    auto* control = dynamic_cast<const Control*>(&view);
    if (!control) return true;
    switch (control->kind()) {
      case Control::Kind::kTextField:
      case Control::Kind::kSecureTextField:
      case Control::Kind::kComboBox:
      case Control::Kind::kChoice:
      case Control::Kind::kProgressBar:
        return true;
      default:
        return false;
    }
  }

  static GtkWidget* makeBox(const View& view) {
    const bool row = view.layout() == View::Layout::kRow;
    // The spacing between children is 6 pixels in a row and 8 in a column.
    return gtk_box_new(row ? GTK_ORIENTATION_HORIZONTAL : GTK_ORIENTATION_VERTICAL, row ? 6 : 8);
  }

  static GtkWidget* makeControlWidget(const Control& control) {
    switch (control.kind()) {
      case Control::Kind::kLabel: {
        GtkWidget* label = gtk_label_new("");
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
        gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
        return label;
      }
      case Control::Kind::kTextField:
        return gtk_entry_new();
      case Control::Kind::kSecureTextField: {
        GtkWidget* entry = gtk_entry_new();
        gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
        gtk_entry_set_input_purpose(GTK_ENTRY(entry), GTK_INPUT_PURPOSE_PASSWORD);
        return entry;
      }
      case Control::Kind::kButton: {
        GtkWidget* button = gtk_button_new_with_label("");
        // A button whose key equivalent is Return gets GTK's suggested-action style, marking it as
        // the default.
        if (control.keyEquivalent() == Event::kReturnCharacter)
          gtk_style_context_add_class(gtk_widget_get_style_context(button), "suggested-action");
        return button;
      }
      case Control::Kind::kCheckBox:
        return gtk_check_button_new_with_label("");
      case Control::Kind::kChoice: {
        GtkWidget* choice = gtk_combo_box_text_new();
        // Each item's id is its tag in decimal, for example tag 3 becomes id "3". showValue and
        // onChoiceChanged convert tags the same way.
        for (const auto& item : control.items())
          gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(choice), std::to_string(item.tag).c_str(),
                                    item.title.c_str());
        return choice;
      }
      case Control::Kind::kComboBox:
        return gtk_combo_box_text_new_with_entry();
      case Control::Kind::kProgressBar:
        return gtk_progress_bar_new();
    }
    // Reached only if the kind matches no case above.
    return gtk_label_new("");
  }

  // --- Model to widgets

  void show(Element& e, const std::string& key) {
    // std::exchange restores the previous flag instead of clearing it, so a nested show() doesn't
    // end an outer update early.
    const bool wasUpdating = std::exchange(mUpdating, true);
    if (key == "hidden")
      gtk_widget_set_visible(e.widget, !e.view->isHidden());
    else if (key == "enabled")
      gtk_widget_set_sensitive(e.widget, e.view->isEnabled());
    else if (key == "value")
      showValue(e);
    else if (key == "title")
      showTitle(e);
    else if (key == "contentValues")
      showContentValues(e);
    mUpdating = wasUpdating;
  }

  static void setEntryText(GtkWidget* entry, const std::string& text) {
    // The text is set only when it differs, so an unchanged value leaves the entry untouched.
    if (text != gtk_entry_get_text(GTK_ENTRY(entry)))
      gtk_entry_set_text(GTK_ENTRY(entry), text.c_str());
  }

  static void showValue(Element& e) {
    Control& control = *e.control;
    switch (control.kind()) {
      case Control::Kind::kLabel:
        gtk_label_set_text(GTK_LABEL(e.widget), control.stringValue().c_str());
        break;
      case Control::Kind::kTextField:
      case Control::Kind::kSecureTextField:
        // While the field editor edits this control, the entry keeps the user's text.
        if (!isBeingEdited(control)) setEntryText(e.widget, control.stringValue());
        break;
      case Control::Kind::kComboBox:
        setEntryText(e.input, control.stringValue());
        break;
      case Control::Kind::kCheckBox:
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(e.widget), control.value().asBool());
        break;
      case Control::Kind::kChoice:
        // A numeric value selects the item with that tag's id; any other value clears the
        // selection with -1.
        if (control.value().isNumber())
          gtk_combo_box_set_active_id(GTK_COMBO_BOX(e.widget),
                                      std::to_string(control.value().asInt64()).c_str());
        else
          gtk_combo_box_set_active(GTK_COMBO_BOX(e.widget), -1);
        break;
      case Control::Kind::kProgressBar:
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(e.widget),
                                      std::clamp(control.value().asDouble() / 100.0, 0.0, 1.0));
        break;
      case Control::Kind::kButton:
        break;
    }
  }

  static void showTitle(Element& e) {
    const Control& control = *e.control;
    // Only buttons and check boxes display a title; other kinds ignore the key.
    if (control.kind() == Control::Kind::kButton || control.kind() == Control::Kind::kCheckBox)
      gtk_button_set_label(GTK_BUTTON(e.widget), control.title().c_str());
  }

  static void showContentValues(Element& e) {
    if (e.control->kind() != Control::Kind::kComboBox) return;
    auto* combo = GTK_COMBO_BOX_TEXT(e.widget);
    // Refilling the list must leave the typed name alone.
    const std::string text = gtk_entry_get_text(GTK_ENTRY(e.input));
    // Clearing the list can change the entry. The saved text is restored below while mUpdating is
    // still set, so the resulting "changed" signal is not taken as input.
    gtk_combo_box_text_remove_all(combo);
    for (const auto& value : e.control->contentValues())
      gtk_combo_box_text_append_text(combo, value.c_str());
    setEntryText(e.input, text);
  }

  static bool isBeingEdited(const Control& control) {
    Window* window = control.window();
    // The window's field editor names the control it is editing as its delegate.
    return window && window->fieldEditor().delegate() == &control;
  }

  // --- Widgets to model

  void connectInput(Element& e) {
    if (!e.control) return;
    switch (e.control->kind()) {
      case Control::Kind::kTextField:
      case Control::Kind::kSecureTextField:
        g_signal_connect(e.widget, "changed", G_CALLBACK(onEntryChanged), &e);
        g_signal_connect(e.widget, "notify::is-focus", G_CALLBACK(onEntryFocus), &e);
        break;
      case Control::Kind::kButton:
        g_signal_connect(e.widget, "clicked", G_CALLBACK(onClicked), &e);
        break;
      case Control::Kind::kCheckBox:
        g_signal_connect(e.widget, "toggled", G_CALLBACK(onToggled), &e);
        break;
      case Control::Kind::kChoice:
        g_signal_connect(e.widget, "changed", G_CALLBACK(onChoiceChanged), &e);
        break;
      case Control::Kind::kComboBox:
        // The entry's text changes both when the user types and when a
        // completion is picked from the list.
        g_signal_connect(e.input, "changed", G_CALLBACK(onComboTextChanged), &e);
        break;
      case Control::Kind::kLabel:
      case Control::Kind::kProgressBar:
        break;
    }
  }

  static void onEntryChanged(GtkEditable* entry, gpointer data) {
    auto& e = *static_cast<Element*>(data);
    // Ignores changes that show() made from the model.
    if (e.rendering->mUpdating) return;
    Window* window = e.control->window();
    if (!window) return;
    // The first keystroke makes the field first responder, which starts the field editor. If the
    // window refuses, the model does not see the text. Each later change copies the whole entry
    // text into the editor.
    if (!isBeingEdited(*e.control) && !window->makeFirstResponder(e.control)) return;
    window->fieldEditor().setString(gtk_entry_get_text(GTK_ENTRY(entry)));
  }

  static void onEntryFocus(GtkWidget* entry, GParamSpec*, gpointer data) {
    auto& e = *static_cast<Element*>(data);
    Window* window = e.control->window();
    if (!window) return;
    // Focus entering the entry starts editing it. Focus leaving while it is still being edited
    // ends the edit.
    if (gtk_widget_is_focus(entry)) {
      if (!isBeingEdited(*e.control)) window->makeFirstResponder(e.control);
    } else if (isBeingEdited(*e.control)) {
      window->makeFirstResponder(nullptr);  // commits the typed text
    }
  }

  static void onClicked(GtkButton*, gpointer data) {
    auto& e = *static_cast<Element*>(data);
    if (!e.rendering->mUpdating) e.control->performClick();  // may destroy this rendering
  }

  static void onToggled(GtkToggleButton* button, gpointer data) {
    auto& e = *static_cast<Element*>(data);
    if (!e.rendering->mUpdating)
      e.control->userSetValue(Value(gtk_toggle_button_get_active(button) != 0));
  }

  static void onComboTextChanged(GtkEditable* entry, gpointer data) {
    auto& e = *static_cast<Element*>(data);
    if (!e.rendering->mUpdating)
      e.control->userSetValue(Value(std::string(gtk_entry_get_text(GTK_ENTRY(entry)))));
  }

  static void onChoiceChanged(GtkComboBox* combo, gpointer data) {
    auto& e = *static_cast<Element*>(data);
    if (e.rendering->mUpdating) return;
    const char* id = gtk_combo_box_get_active_id(combo);
    // The id is null when no item is active, for example after showValue cleared the selection.
    if (id == nullptr) return;
    for (const auto& item : e.control->items())
      if (std::to_string(item.tag) == id) e.control->userSetValue(Value(item.tag));
  }

  // --- Key equivalents, offered before the focused widget sees the key

  void attachToToplevel() {
    // gtk_widget_get_toplevel returns the topmost ancestor, which is not a toplevel window while
    // the root is still detached. The check turns that case into null.
    GtkWidget* toplevel = gtk_widget_get_toplevel(mRootWidget);
    if (!gtk_widget_is_toplevel(toplevel)) toplevel = nullptr;
    // Same toplevel as before: the existing handler stays.
    if (toplevel == mToplevel) return;
    detachFromToplevel();
    if (!toplevel) return;
    mToplevel = toplevel;
    // The weak pointer nulls mToplevel if the window is destroyed first, so detachFromToplevel
    // then does nothing.
    g_object_add_weak_pointer(G_OBJECT(mToplevel), reinterpret_cast<gpointer*>(&mToplevel));
    mKeyHandler = g_signal_connect(mToplevel, "key-press-event", G_CALLBACK(onToplevelKey), this);
  }

  void detachFromToplevel() {
    if (!mToplevel) return;
    g_signal_handler_disconnect(mToplevel, mKeyHandler);
    g_object_remove_weak_pointer(G_OBJECT(mToplevel), reinterpret_cast<gpointer*>(&mToplevel));
    mToplevel = nullptr;
  }

  static gboolean onToplevelKey(GtkWidget* toplevel, GdkEventKey* key, gpointer data) {
    auto* self = static_cast<Rendering*>(data);
    const auto event = keyEquivalentOf(*key);
    // Only the mapped keys, and only while the rendered root is visible.
    if (!event || !gtk_widget_get_visible(self->mRootWidget)) return FALSE;
    // Only while the keyboard is in our widgets (or nowhere in the window).
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(toplevel));
    // Focus in another part of the window means the key belongs to other widgets. FALSE lets GTK
    // deliver it as usual.
    if (focus && focus != self->mRootWidget && !gtk_widget_is_ancestor(focus, self->mRootWidget))
      return FALSE;
    // TRUE stops GTK from passing the key on to the focused widget.
    return self->mRoot.performKeyEquivalent(*event) ? TRUE : FALSE;  // may destroy self
  }

  View& mRoot;
  GtkWidget* mRootWidget = nullptr;
  std::vector<std::unique_ptr<Element>> mElements;
  bool mUpdating = false;  // widgets are being set from the model: their signals are no input
  // The window holding the key-press handler, watched through a weak pointer.
  GtkWidget* mToplevel = nullptr;
  gulong mKeyHandler = 0;
};

}  // namespace

GtkWidget* render(View& root) {
  // build() hands ownership of the rendering to the root widget it returns.
  return (new Rendering(root))->build();
}

View* viewOf(GtkWidget* widget) {
  // Null for widgets not made by render(), and for rendered widgets after their rendering is gone.
  return widget ? static_cast<View*>(g_object_get_data(G_OBJECT(widget), kViewKey)) : nullptr;
}

}  // namespace vn::GtkRendering
