// The provider configuration.
#include "jiralinkprov/cm_config.h"

#include "jiralinkprov/cm_handlers.h"

// Each string and table is taken by value and moved into its member, so callers passing
// temporaries pay for no copy; factory is stored exactly as given.
CM_ProvConfig::CM_ProvConfig(std::string base_url, std::string task_url_prefix, std::string query_url,
                             CM_ActionTable transition_table, CM_ActionTable action_table,
                             std::string custom_query_field, std::string user_path, std::string credential_path,
                             std::string user_name, std::string password, CM_LinkPropertyTable link_properties,
                             CM_OslcHandlerFactory *factory)
    : base_url_(std::move(base_url)), task_url_prefix_(std::move(task_url_prefix)), query_url_(std::move(query_url)),
      transition_table_(std::move(transition_table)), action_table_(std::move(action_table)),
      custom_query_field_(std::move(custom_query_field)), user_path_(std::move(user_path)),
      credential_path_(std::move(credential_path)), user_name_(std::move(user_name)), password_(std::move(password)),
      link_properties_(std::move(link_properties)), factory_(factory) {}

// Destroys the members in reverse order of declaration and adds no clean-up of its own.
CM_ProvConfig::~CM_ProvConfig() = default;
