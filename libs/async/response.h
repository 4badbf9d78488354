// The response a handler builds. It is buffered: the server sends status, header fields and body
// once the handler has returned, so middleware can read the status and adjust header fields after
// calling the next handler. The server adds Content-Length, Date and Connection itself.
#pragma once

#include <string>
#include <string_view>

#include "libs/async/header.h"

namespace async {

class ResponseWriter {
 public:
  Header& Headers() { return header_; }
  const Header& Headers() const { return header_; }

  // Sets the status code; the first call wins, later calls are ignored.
  void WriteHeader(int status);
  // Appends to the body; the status becomes 200 if none was set yet.
  void Write(std::string_view data);

  // The status so far: 200 when none was set.
  int Status() const { return status_ == 0 ? 200 : status_; }
  bool WroteHeader() const { return status_ != 0; }
  const std::string& Body() const { return body_; }

 private:
  Header header_;
  int status_ = 0;
  std::string body_;
};

// Answers `status` with `text` and a line feed as a plain-text body.
void Error(ResponseWriter& w, std::string_view text, int status);

}  // namespace async
