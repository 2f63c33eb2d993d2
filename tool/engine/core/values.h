// Setting node attributes and shader parameters by name, through the hosts'
// own checks: the host-facing side of a Setting (setting.h).
#ifndef COOLWARM_TOOL_VALUES_H
#define COOLWARM_TOOL_VALUES_H

#include "setting.h"

#include "declaration.h"
#include "mayaHost.h"

#include <string>
#include <vector>

namespace cwtool {

bool nodeHasInput(const mayahost::NodeType& type, const std::string& name);
bool shaderHasParameter(const mrhost::Declaration& declaration, const std::string& name);

// Through the host's setAttr (hard limits clamp); throws InputError with the
// host's complaint.
void setNodeValue(mayahost::Node& node, const std::string& name, const std::vector<double>& numbers);
// The same for an attribute already found in the node's type.
void setNodeValue(mayahost::Node& node, const mayahost::Attribute& attribute, const std::string& name,
                  const std::vector<double>& numbers);
// Into the parameter block; throws InputError with the builder's complaint.
void setShaderValue(mrhost::BlockBuilder& builder, const std::string& name, const std::vector<double>& numbers);
void setShaderValue(mrhost::BlockBuilder& builder, const mrhost::Parameter& parameter,
                    const std::vector<double>& numbers);

}  // namespace cwtool

#endif
