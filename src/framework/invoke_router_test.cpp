#include <gtest/gtest.h>

#include "framework/invoke_router.hpp"
#include "testing/fakes.hpp"
#include "framework/window_registry.hpp"

namespace orlim::fw {
namespace {

struct Outcome {
  std::vector<std::string> answers;
  std::vector<std::string> reached;  // "handler x", "plugin window|title"
  std::vector<std::string> checked;
};

Outcome route(const std::string& command, const std::string& label = "main",
              const std::string& url = "https://app.orlim.example/", const std::string& refusal = "") {
  Outcome out;
  AppConfig config;
  config.check_access = [&](const AccessQuery& q) {
    out.checked.push_back(q.command + " " + q.label + " " + q.url + (q.local ? " local" : " remote"));
    return q.label == "main" && q.command.find("refused") == std::string::npos;
  };
  PluginRegistry plugins;
  plugins.add("window", [&](Invocation& inv, const std::string& cmd) {
    out.reached.push_back("plugin window|" + cmd);
    inv.responder.resolve("title");
  });
  plugins.add(kChannelPlugin, [&](Invocation& inv, const std::string& cmd) {
    out.reached.push_back("plugin channel|" + cmd);
    inv.responder.reject("channel not found");
  });
  InvokeHandler handler = [&](Invocation& inv) {
    out.reached.push_back("handler " + inv.command);
    if (inv.command != "known") return false;
    inv.responder.resolve(1);
    return true;
  };
  Invocation inv;
  inv.command = command;
  inv.payload.refusal = refusal;
  inv.responder = Responder([&](Result<json> r) { out.answers.push_back(r ? r->dump() : r.error()); });
  route_invocation(std::move(inv), Caller{label, url}, config, plugins, handler);
  return out;
}

TEST(InvokeRouter, AccessCheckThenPluginOrHandler) {
  struct Row {
    const char* name;
    std::string command, label;
    std::vector<std::string> answers, reached;
  };
  std::vector<Row> rows = {
      {"granted command reaches the handler", "known", "main", {"1"}, {"handler known"}},
      {"granted but unknown to the handler", "mivo_devtools", "main", {"Command mivo_devtools not found"},
       {"handler mivo_devtools"}},
      {"refused before the handler", "refused_cmd", "main", {"Command refused_cmd not allowed by ACL"}, {}},
      {"refused label", "known", "splash", {"Command known not allowed by ACL"}, {}},
      {"plugin command", "plugin:window|title", "main", {"\"title\""}, {"plugin window|title"}},
      {"unregistered plugin", "plugin:tray|new", "main", {"plugin tray not found"}, {}},
      {"refused plugin command", "plugin:window|refused", "main", {"Command plugin:window|refused not allowed by ACL"},
       {}},
      {"channel fetch is not checked", "plugin:__orlim_channel__|fetch", "splash", {"channel not found"},
       {"plugin channel|fetch"}},
      {"other channel commands are", "plugin:__orlim_channel__|other", "splash",
       {"Command plugin:__orlim_channel__|other not allowed by ACL"}, {}},
      {"name with no plugin bar goes to the handler", "plugin:window", "main", {"Command plugin:window not found"},
       {"handler plugin:window"}},
  };
  for (const auto& row : rows) {
    auto out = route(row.command, row.label);
    EXPECT_EQ(out.answers, row.answers) << row.name;
    EXPECT_EQ(out.reached, row.reached) << row.name;
  }
}

TEST(InvokeRouter, AnUnreadablePayloadIsRefusedAfterTheAccessCheck) {
  struct Row {
    const char* name;
    std::string command;
    std::vector<std::string> answers;
  };
  const std::vector<Row> rows = {
      {"handler command", "known", {"too deep"}},
      {"plugin command", "plugin:window|title", {"too deep"}},
      {"unknown to the handler", "mivo_devtools", {"too deep"}},
      {"refused by the access check", "refused_cmd", {"Command refused_cmd not allowed by ACL"}},
  };
  for (const auto& row : rows) {
    auto out = route(row.command, "main", "https://app.orlim.example/", "too deep");
    EXPECT_EQ(out.answers, row.answers) << row.name;
    EXPECT_TRUE(out.reached.empty()) << row.name;
  }
}

TEST(InvokeRouter, AccessQueryCarriesTheCallerAndWhetherThePageIsLocal) {
  EXPECT_EQ(route("known", "main", "orlim://localhost/index.html").checked,
            std::vector<std::string>{"known main orlim://localhost/index.html local"});
  EXPECT_EQ(route("known", "private-1", "https://app.orlim.example/x").checked,
            std::vector<std::string>{"known private-1 https://app.orlim.example/x remote"});
  EXPECT_EQ(route("known", "main", "orlimx://localhost/").checked,
            std::vector<std::string>{"known main orlimx://localhost/ remote"});
}

struct Item {
  int n;
};

TEST(WindowRegistry, LabelsUniqueWhileTheWindowLives) {
  WindowRegistry<Item> reg;
  auto a = std::make_shared<Item>(Item{1});
  auto b = std::make_shared<Item>(Item{2});
  EXPECT_TRUE(reg.add("main", a));
  EXPECT_FALSE(reg.add("main", b));
  EXPECT_TRUE(reg.add("splash", b));
  reg.remove("main", b.get());  // not its window: the label stays taken
  EXPECT_EQ(reg.find("main"), a);
  reg.remove("main", a.get());
  EXPECT_EQ(reg.find("main"), nullptr);
  EXPECT_TRUE(reg.add("main", b));
  ASSERT_EQ(reg.all().size(), 2u);
  EXPECT_EQ(reg.all()[0]->n, 2);
}

}  // namespace
}  // namespace orlim::fw
