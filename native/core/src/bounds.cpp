/*
 * Walks JSON trees with stacks kept on the heap, so a deeply nested value cannot use up the call
 * stack. checkNesting goes depth-first, and its stack of open containers serves both as the depth
 * count and as the path named in the error. estimatedDumpSize only adds up upper bounds, so the
 * order of its visits does not matter.
 */
#include "bounds.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace zindle::core {

namespace {

// One open container and the child being looked at. Both point into the caller's tree, which must
// stay unchanged during the walk.
struct Frame
{
    const Json* node;
    Json::const_iterator it;
};

// "a.b[3].c", with the middle left out when the path is long.
std::string pathOf(const std::vector<Frame>& stack)
{
    std::vector<std::string> steps;
    steps.reserve(stack.size());
    for (const Frame& frame : stack) {
        if (frame.node->is_object())
            steps.push_back((steps.empty() ? "" : ".") + frame.it.key());
        else
            steps.push_back("[" + std::to_string(frame.it - frame.node->begin()) + "]");
    }
    // Paths of eight steps or more are cut: ten steps show 0 to 3, then "…", then 8 and 9. Seven
    // are written whole.
    constexpr size_t head = 4;
    constexpr size_t tail = 2;
    std::string path;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (steps.size() > head + tail + 1 && i == head)
            path += "…";
        if (steps.size() > head + tail + 1 && i >= head && i < steps.size() - tail)
            continue;
        path += steps[i];
    }
    return path;
}

size_t textSize(std::string_view text)
{
    // The 2 stands for the enclosing quotes, so a"b counts 3 + 2 + 1 = 6.
    size_t size = text.size() + 2;
    for (const char c : text) {
        // Control characters are written as "\u00XX", quotes and backslashes with a backslash.
        if (static_cast<unsigned char>(c) < 0x20)
            size += 5;
        else if (c == '"' || c == '\\')
            size += 1;
    }
    return size;
}

size_t scalarSize(const Json& value)
{
    // Numbers, booleans and null take at most a few dozen characters.
    return value.is_string() ? textSize(value.get_ref<const std::string&>()) : 32;
}

} // namespace

std::expected<void, std::string> checkNesting(const Json& value)
{
    if (!value.is_structured())
        return {};
    std::vector<Frame> stack{{&value, value.begin()}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.it == top.node->end()) {
            stack.pop_back();
            // The parent moves on only when its child is finished. Until then its iterator points
            // at that child, which is how pathOf can name the step.
            if (!stack.empty())
                ++stack.back().it;
            continue;
        }
        const Json& child = *top.it;
        if (!child.is_structured()) {
            ++top.it;
            continue;
        }
        // The stack counts open containers, the root included: 512 levels pass and a container at
        // level 513 is refused. Scalars add no level.
        if (stack.size() >= maxNestingDepth)
            return std::unexpected(pathOf(stack) + ": nested deeper than " + std::to_string(maxNestingDepth)
                                   + " levels");
        stack.push_back({&child, child.begin()});
    }
    return {};
}

size_t estimatedDumpSize(const Json& value, int indent)
{
    struct Item
    {
        const Json* node;
        size_t depth;
    };
    size_t size = 0;
    std::vector<Item> pending{{&value, 0}};
    while (!pending.empty()) {
        const Item item = pending.back();
        pending.pop_back();
        // Each value sits on a line of its own, after its indentation and a separator.
        size += item.depth * size_t(std::max(indent, 0)) + 4;
        if (!item.node->is_structured()) {
            size += scalarSize(*item.node);
            continue;
        }
        // The two brackets and the indentation before the closing one. For {"a":1} with indent 2
        // the root adds 4 + 2, the key 5 and the number 6 + 32, so 49 in all against 12 characters
        // really written.
        size += 2 + item.depth * size_t(std::max(indent, 0));
        for (auto it = item.node->begin(); it != item.node->end(); ++it) {
            if (item.node->is_object())
                size += textSize(it.key()) + 2;
            pending.push_back({&*it, item.depth + 1});
        }
    }
    return size;
}

std::string exceptionText(const std::exception& e)
{
    std::string what = e.what();
    if (const auto pos = what.find("] "); what.starts_with("[json.exception") && pos != std::string::npos)
        what = what.substr(pos + 2);
    return what;
}

} // namespace zindle::core
