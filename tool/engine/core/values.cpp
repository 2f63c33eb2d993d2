/*
 * Wraps the hosts' setters so that every host complaint reaches the caller as an InputError
 * carrying the host's own message. It also says whether a name can take a value from the user at
 * all. Maya values are packed into the host's value struct first; mental ray values go to the
 * builder as the full double list.
 */
#include "values.h"

#include "errors.h"
#include "workLimits.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace cwtool {

bool nodeHasInput(const mayahost::NodeType& type, const std::string& name)
{
    const mayahost::Attribute* a = type.find(name);
    // The name counts as an input only if it is writable, is not under a read-only parent, and is
    // neither an array root nor an array element.
    return a && a->flags.writable && !(a->parent && !a->parent->flags.writable) && !a->arrayRoot &&
           !a->flags.array;
}

bool shaderHasParameter(const mrhost::Declaration& declaration, const std::string& name)
{
    const mrhost::Parameter* p = declaration.find(name);
    // Array parameters are left out, so a setting can only reach a single parameter.
    return p && !p->array;
}

namespace {
// The numbers as the host takes them; it refuses a count other than the
// attribute's before it reads a value.
mayahost::AttrValue attrValueOf(const std::vector<double>& numbers)
{
    mayahost::AttrValue v;
    // count keeps the full size, capped at 1000 so it fits an int, while only the first three
    // numbers are copied. For example, {1,2,3,4} gives count 4 and v = 1,2,3, which the host
    // refuses for a three-component attribute.
    v.count = static_cast<int>(std::min<std::size_t>(numbers.size(), 1000));
    // The values are narrowed to float here.
    for (int i = 0; i < 3 && i < static_cast<int>(numbers.size()); ++i)
        v.v[i] = static_cast<float>(numbers[i]);
    return v;
}
}  // namespace

void setNodeValue(mayahost::Node& node, const std::string& name, const std::vector<double>& numbers)
{
    try {
        node.setAttr(name, attrValueOf(numbers));
    } catch (const mayahost::Error& e) {
        // The host's message is passed on unchanged as the user's error.
        throw InputError(e.what());
    }
}

void setNodeValue(mayahost::Node& node, const mayahost::Attribute& attribute, const std::string& name,
                  const std::vector<double>& numbers)
{
    try {
        node.setAttr(attribute, name, attrValueOf(numbers));
    } catch (const mayahost::Error& e) {
        throw InputError(e.what());
    }
}

void setShaderValue(mrhost::BlockBuilder& builder, const std::string& name, const std::vector<double>& numbers)
{
    try {
        // The builder gets the doubles as they are, with no float narrowing and no cap on their
        // count.
        builder.set(name, numbers);
    } catch (const mrhost::DeclarationError& e) {
        throw InputError(e.what());
    }
}

void setShaderValue(mrhost::BlockBuilder& builder, const mrhost::Parameter& parameter,
                    const std::vector<double>& numbers)
{
    try {
        builder.set(parameter, numbers);
    } catch (const mrhost::DeclarationError& e) {
        throw InputError(e.what());
    }
}

}  // namespace cwtool
