#include "scenariojson.h"

std::string JoinScenarioLines(std::string_view bytes) {
    return std::string(bytes);
}
ScenarioSyntax CheckScenarioSyntax(std::string_view) {
    return ScenarioSyntax::Malformed;
}
bool ReadScenarioSteps(std::string_view, std::vector<TStep> &) {
    return false;
}
std::string WriteScenarioJson(const std::vector<TStep> &) {
    return std::string();
}
void AppendJsonString(std::string &, std::string_view) {}
