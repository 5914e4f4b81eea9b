/*
 * Builds the session over the bridge and settings declared before it, which therefore exist first
 * and outlive it.
 */
#include "ShownSession.h"

#include <utility>

namespace tarmaq::app {

ShownSession::ShownSession(SessionEnvironment environment)
    : session_(std::move(environment), bridge_, settings_) {}

} // namespace tarmaq::app
