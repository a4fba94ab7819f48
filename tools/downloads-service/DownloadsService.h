#pragma once
// The downloads stand-in: serves the signed manifest of each channel and the content-addressed
// blobs of the releases the release packer wrote under one root, to holders of a download token
// the account stand-in signed for this service's origin. Blobs honour "Range: bytes=N-" while an
// "If-Range" names the blob's entity tag (the quoted SHA-256 of its plain bytes). A manifest is
// served only when the token grants its channel. Handle may run on several connection threads at
// once; the files are read afresh for every request, so a new pack is served at once.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tools/service-kit/AnswerSwitch.h"
#include "tools/service-kit/HttpsServer.h"

namespace velkorand::tools {

class DownloadsService {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  using Log = std::function<void(std::string_view line)>;

  // No clock: the system's.
  DownloadsService(std::filesystem::path root, std::vector<std::uint8_t> tokenKey, Log log, Clock clock = {});

  // The origin tokens must name as their audience; set once the server knows its port.
  void SetOrigin(const std::string& origin);
  AnswerSwitch& Answers() { return answers_; }

  void Handle(const ServerRequest& request, HttpExchange& exchange);

  // Counts of answered requests by route ("manifest", "blob"), for tests that count fetches.
  int Served(const std::string& route) const;

 private:
  ServerAnswer Answer(const ServerRequest& request);
  ServerAnswer Manifest(const ServerRequest& request, const std::string& channel);
  ServerAnswer Blob(const ServerRequest& request, const std::string& sha256);
  // None when the token is good for this service; the refusal otherwise.
  std::optional<ServerAnswer> Refused(const ServerRequest& request, std::vector<std::string>* channels);

  std::filesystem::path root_;
  std::vector<std::uint8_t> key_;
  Log log_;
  Clock clock_;
  AnswerSwitch answers_;
  mutable std::mutex mutex_;
  std::string origin_;
  int manifests_ = 0;
  int blobs_ = 0;
};

}  // namespace velkorand::tools
