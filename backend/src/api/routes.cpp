/*
 * Builds the server's whole route table in one place: a guard that calls check_access, a health
 * probe, the routes of each feature group, and static files as the fallback. The groups are wired
 * through add_ functions that share one signature, so a new group needs a declaration here and a
 * call in add_routes. The lambdas keep a reference to the App, which must therefore outlive the
 * router.
 */
#include "api/access.hpp"
#include "api/app.hpp"
#include "http/static_files.hpp"

namespace brisel::api {

void add_session_routes(http::Router& router, App& app);
void add_document_routes(http::Router& router, App& app);
void add_content_routes(http::Router& router, App& app);
void add_picture_routes(http::Router& router, App& app);
void add_unflip_routes(http::Router& router, App& app);
void add_export_routes(http::Router& router, App& app);
void add_entity_edit_routes(http::Router& router, App& app);
void add_mapping_routes(http::Router& router, App& app);
void add_marking_routes(http::Router& router, App& app);
void add_undo_routes(http::Router& router, App& app);
void add_search_routes(http::Router& router, App& app);
void add_text_tool_routes(http::Router& router, App& app);
void add_report_archive_routes(http::Router& router, App& app);
void add_setup_routes(http::Router& router, App& app);
void add_auth_routes(http::Router& router, App& app);
void add_passkey_routes(http::Router& router, App& app);

void add_routes(http::Router& router, App& app) {
  router.set_guard([&app](http::Request& request) { return check_access(app, request); });
  // The status is "ok" even while analyzer_ready is still false: the server can answer before its
  // detector can be used.
  router.add("GET", "/health", [&app](http::Request&) {
    return http::Response::json(200, {{"status", "ok"}, {"analyzer_ready", app.pipeline.analyzer_ready()}});
  });
  add_session_routes(router, app);
  add_document_routes(router, app);
  add_content_routes(router, app);
  add_picture_routes(router, app);
  add_unflip_routes(router, app);
  add_export_routes(router, app);
  add_entity_edit_routes(router, app);
  add_mapping_routes(router, app);
  add_marking_routes(router, app);
  add_undo_routes(router, app);
  add_search_routes(router, app);
  add_text_tool_routes(router, app);
  add_report_archive_routes(router, app);
  add_setup_routes(router, app);
  add_auth_routes(router, app);
  add_passkey_routes(router, app);
  // Without a static directory no fallback is set here. The lambda dereferences static_dir at
  // request time, so it must not be cleared later.
  if (app.static_dir) {
    router.set_fallback([&app](http::Request& request) { return http::serve_static(*app.static_dir, request); });
  }
}

}  // namespace brisel::api
