/*
 * Builds WebKit's response from a SchemeAnswer and finishes the request with it. finish_request
 * does so at once and leaves the caller's reference to the request alone; finish_request_later
 * moves request and answer into a heap object that the main loop hands to finish_request, then
 * drops the reference it took over.
 */
#include "shell/scheme_answer.hpp"

#include <libsoup/soup.h>

#include "base/json_records.hpp"
#include "shell/main_loop.hpp"

namespace cv::shell {
namespace {

const char* reason_of(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    default: return "Internal Server Error";
  }
}

struct LaterAnswer {
  WebKitURISchemeRequest* request;
  SchemeAnswer answer;
};

}  // namespace

void finish_request(WebKitURISchemeRequest* request, const SchemeAnswer& answer) {
  // The bytes are copied here, so the answer may die once this returns, while WebKit still reads
  // the stream.
  GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, answer.status, reason_of(answer.status));
  if (!answer.content_type.empty())
    webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Headers set here replace the response's own, the content type included.
  if (!answer.content_type.empty())
    soup_message_headers_replace(headers, "Content-Type", answer.content_type.c_str());
  // Appended, not replaced: a name listed twice goes out twice.
  for (const auto& [name, value] : answer.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void finish_request_later(WebKitURISchemeRequest* request, SchemeAnswer answer) {
  auto* later = new LaterAnswer{request, std::move(answer)};
  invoke_on_main(
      [](gpointer data) -> gboolean {
        auto* job = static_cast<LaterAnswer*>(data);
        finish_request(job->request, job->answer);
        return G_SOURCE_REMOVE;
      },
      later,
      [](gpointer data) {
        // The reference and the heap object are released here alone; the callback above must not
        // free them.
        auto* job = static_cast<LaterAnswer*>(data);
        g_object_unref(job->request);
        delete job;
      });
}

void release_request_later(WebKitURISchemeRequest* request) {
  // The callback has nothing to do; the notify after it drops the reference.
  invoke_on_main([](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, request, g_object_unref);
}

}  // namespace cv::shell
