#pragma once

// The application's configuration from the environment (after dotenv::load()). A missing
// variable reads as "". Values are secrets or addresses: never log them.

#include <string>

namespace tarnwick::settings {

std::string supabase_url();      // SUPABASE_URL
std::string supabase_key();      // SUPABASE_KEY
std::string anthropic_api_key(); // ANTHROPIC_API_KEY

} // namespace tarnwick::settings
