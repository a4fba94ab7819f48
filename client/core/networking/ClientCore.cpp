// The client library's translation units live beside this file.
namespace velkorand::client::core {}
