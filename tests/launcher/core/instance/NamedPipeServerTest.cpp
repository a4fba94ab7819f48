#include "launcher/core/instance/NamedPipeServer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "launcher/core/base/IoError.h"
#include "launcher/core/base/UnixSocket.h"
#include "launcher/core/instance/FocusPipe.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::instance {
namespace {

using namespace std::chrono_literals;

TEST(NamedPipeServerTest, AConnectionOutlivesTheListenerItStoppedSharing) {
  tests::TempHome home;
  const std::string path = FocusPipe::SocketPath("vk-stop");
  auto first = NamedPipeServer::Create("vk-stop", 2, {});
  base::UnixSocket client = base::UnixSocket::Connect(path, 1s, {}, {});
  first->WaitForConnection({});

  // Another instance still holds the listener: the file stays and takes the next client.
  auto second = NamedPipeServer::Create("vk-stop", 2, {});
  first->StopListening();
  EXPECT_TRUE(std::filesystem::exists(path));
  base::UnixSocket next = base::UnixSocket::Connect(path, 1s, {}, {});
  second->WaitForConnection({});

  // The last one to stop closes the listener; both connections go on.
  second->StopListening();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_THROW(base::UnixSocket::Connect(path, 0ms, {}, {}), base::IoError);
  const std::uint8_t byte[] = {7};
  client.Write(byte, {});
  std::uint8_t got = 0;
  EXPECT_EQ(first->Read({&got, 1}, {}), 1u);
  EXPECT_EQ(got, 7);
  next.Write(byte, {});
  EXPECT_EQ(second->Read({&got, 1}, {}), 1u);

  // A name whose instances all stopped listening can be made again.
  EXPECT_NE(NamedPipeServer::Create("vk-stop", 2, {}), nullptr);
}

}  // namespace
}  // namespace velkorand::launcher::core::instance
