#pragma once

#include "artifact/template.h"
#include "base/json.h"

#include <cstdint>
#include <span>

// Stamping a template: its steps, with their inputs bound, run live like a plan's.
namespace mavo::agent {

enum class TemplateFailure : uint8_t { DomainNotAllowed, SelectorNotMatched, AmbiguousLocator, StepFailed };

/// "domain_not_allowed", "selector_not_matched", "ambiguous_locator" or "step_failed".
std::string_view template_failure_kind(TemplateFailure failure);

/// Runs the bound steps, each target found in the action list of the page at that moment, and gives the unsigned
/// plat whose plan is the steps as they were resolved, so that `run` can repeat it. Every request and each of its
/// redirects must go to one of the template's domains. Requests time out after 30 s.
Result<Json, ErrorOf<TemplateFailure>> stamp_template(const artifact::TemplateDoc& doc,
                                                      std::span<const artifact::TemplateStep> steps, uint64_t seed);

} // namespace mavo::agent
