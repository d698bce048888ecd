/*
 * Answers questions about the fixed table of controls: which one has a name, in what order Tab
 * visits them, and where each lies on the form. Both the tab walk and the positions follow parent
 * names recursively, so each chain of parents must end at the form.
 */
#include "form.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace ui {

const Control& control(std::string_view name) {
    const auto found = std::find_if(controls.begin(), controls.end(),
                                    [name](const Control& c) { return c.name == name; });
    if (found == controls.end())
        throw std::out_of_range("The form has no control " + std::string(name));
    return *found;
}

namespace {

// The children of parent that have a place in its tab order, by that order.
std::vector<const Control*> tabChildren(std::string_view parent) {
    std::vector<const Control*> children;
    for (const Control& c : controls)
        if (c.parent == parent && c.tabOrder >= 0) children.push_back(&c);
    // Stable, so controls of equal tab order keep their order in the table.
    std::stable_sort(children.begin(), children.end(),
                     [](const Control* a, const Control* b) { return a->tabOrder < b->tabOrder; });
    return children;
}

void appendTabStops(std::string_view parent, std::vector<std::string_view>& sequence) {
    for (const Control* child : tabChildren(parent)) {
        if (child->tabStop) sequence.push_back(child->name);
        // A container that is no tab stop itself still passes Tab on to its own controls.
        appendTabStops(child->name, sequence);
    }
}

}  // namespace

std::vector<std::string_view> tabSequence() {
    std::vector<std::string_view> sequence;
    // Gives Button2, edData, Button1: GroupBox1 is no stop but passes on edData, and SpeedButton1
    // has a negative order.
    appendTabStops(form.name, sequence);
    return sequence;
}

std::string_view startFocus() {
    const std::vector<std::string_view> sequence = tabSequence();
    return sequence.empty() ? std::string_view() : sequence.front();
}

Rect onForm(const Control& c) {
    if (c.parent == form.name) return c.bounds;
    const Rect parent = onForm(control(c.parent));
    return {parent.left + c.bounds.left, parent.top + c.bounds.top, c.bounds.width,
            c.bounds.height};
}

// Scales before adding, so rounding happens at each level. SpeedButton1 at 120 dpi gets left 8 +
// 329 = 337, while scaling the sum 269 would give 336.
Rect onFormScaled(const Control& c, int dpi) {
    const Rect own = scaled(c.bounds, dpi);
    if (c.parent == form.name) return own;
    const Rect parent = onFormScaled(control(c.parent), dpi);
    return {parent.left + own.left, parent.top + own.top, own.width, own.height};
}

}  // namespace ui
