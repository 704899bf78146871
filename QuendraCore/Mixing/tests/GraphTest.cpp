#include "QuendraCore/Mixing/Graph.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Quendra::Mixing;

namespace {

using NodePtr = std::shared_ptr<Node>;

// One channel's chain: main node (where its signal enters), the plug-ins'
// latency on the link into the post-insert node, then the volume envelope.
struct Chain {
    NodePtr main, post, volume;
};

Chain MakeChain(Graph& graph, const std::string& name, StripeID stripe, int latency) {
    Chain c{std::make_shared<Node>(name, stripe, true),
            std::make_shared<Node>(name + " Post Inserts", stripe, false),
            std::make_shared<NodeVolume>(name + " Volume Envelope", stripe, false)};
    graph.AddLink(std::make_shared<LinkFixed>(c.main, c.post, latency));
    graph.AddLink(std::make_shared<LinkFixed>(c.post, c.volume, 0));
    return c;
}

std::shared_ptr<LinkCompensator> Connect(Graph& graph, const NodePtr& from, const NodePtr& to,
                                         LinkCompensator::CompensationType type) {
    auto link = std::make_shared<LinkCompensator>(from, to, type);
    graph.AddLink(link);
    return link;
}

// Every input of the node arrives at the same latency.
void ExpectAligned(Graph& graph, Node& node, int latency) {
    for (const auto& entry : node.inputs) {
        EXPECT_EQ(graph.GetLinkTotalLatency(*entry.second), latency)
            << entry.first->name << " -> " << node.name;
    }
}

} // namespace

// Tracks with different plug-in latencies, a send to an aux with its own
// latency returning to the master, and a group: every mixing point with
// several inputs receives them aligned to the latest, and the master's
// latency is the song's overall latency.
TEST(ChannelGraph, CompensationAlignsEveryMixingPoint) {
    struct Case {
        int first, second, aux, group;
        int firstOut, secondOut, groupOut, auxReturn, total;
    };
    const Case cases[] = {
        // first -> group, second -> group, group -> master, first sends to aux
        // and returns to the master; latencies, then the compensators.
        {0, 512, 0, 0, 512, 0, 0, 512, 512},    {100, 0, 300, 0, 0, 100, 300, 0, 400},
        {100, 0, 300, 64, 0, 100, 236, 0, 400}, {0, 0, 1000, 10, 0, 0, 990, 0, 1000},
        {0, 0, 0, 500, 0, 0, 0, 500, 500},      {0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Graph graph;
        const auto root = std::make_shared<Node>("Speakers", kAnyStripe, false);
        const Chain master = MakeChain(graph, "Master", StripeID(StripeModes::Masters, 0), 0);
        const Chain aux = MakeChain(graph, "Aux", StripeID(StripeModes::Aux, 0), c.aux);
        const Chain group = MakeChain(graph, "Group", StripeID(StripeModes::Groups, 0), c.group);
        const Chain first = MakeChain(graph, "First", StripeID(StripeModes::Tracks, 0), c.first);
        const Chain second = MakeChain(graph, "Second", StripeID(StripeModes::Tracks, 1), c.second);
        const auto out = Connect(graph, master.volume, root, LinkCompensator::ChannelOutput);
        const auto auxReturn = Connect(graph, aux.volume, master.main, LinkCompensator::AuxReturn);
        const auto groupOut = Connect(graph, group.volume, master.main, LinkCompensator::ChannelOutput);
        const auto firstOut = Connect(graph, first.volume, group.main, LinkCompensator::ChannelOutput);
        const auto secondOut = Connect(graph, second.volume, group.main, LinkCompensator::ChannelOutput);
        const auto send = Connect(graph, first.volume, aux.main, LinkCompensator::AuxSend);
        send->sendIndex = 0;

        graph.CompensateAll();
        const std::string at = std::to_string(c.first) + "/" + std::to_string(c.second) + "/" +
                               std::to_string(c.aux) + "/" + std::to_string(c.group);
        EXPECT_EQ(firstOut->weight, c.firstOut) << at;
        EXPECT_EQ(secondOut->weight, c.secondOut) << at;
        EXPECT_EQ(groupOut->weight, c.groupOut) << at;
        EXPECT_EQ(auxReturn->weight, c.auxReturn) << at;
        EXPECT_EQ(send->weight, 0) << at;
        EXPECT_EQ(out->weight, 0) << at;
        ExpectAligned(graph, *group.main, c.firstOut + c.first);
        ExpectAligned(graph, *master.main, c.total);
        EXPECT_EQ(graph.GetMaxLatency(), c.total) << at;
        EXPECT_EQ(graph.GetCompensators().size(), 6u);
        EXPECT_EQ(graph.GetCompensators()[0], out.get());
        for (const NodePtr& node : graph.GetNodes()) {
            EXPECT_TRUE(node->compensated) << node->name;
        }
    }
}

// A lone input is never delayed; a late input without an adjustable link
// upstream is taken up by the compensator further up its path, through
// fixed links, and what lies downstream of that compensator then reads the
// new arrival.
TEST(ChannelGraph, ForcedArrivalsWalkUpFixedLinks) {
    Graph graph;
    const auto lone = std::make_shared<Node>("Lone", StripeID(StripeModes::Tracks, 0), true);
    const auto bus = std::make_shared<Node>("Bus", StripeID(StripeModes::Groups, 0), false);
    graph.AddLink(std::make_shared<LinkFixed>(lone, bus, 256));
    const auto q = std::make_shared<Node>("Q", StripeID(StripeModes::Tracks, 1), true);
    const auto p = std::make_shared<Node>("P", StripeID(StripeModes::Tracks, 1), false);
    const auto r = std::make_shared<Node>("R", StripeID(StripeModes::Tracks, 2), true);
    const auto mix = std::make_shared<Node>("Mix", StripeID(StripeModes::Masters, 0), false);
    const auto upstream = Connect(graph, q, p, LinkCompensator::ChannelOutput);
    graph.AddLink(std::make_shared<LinkFixed>(p, mix, 10));
    graph.AddLink(std::make_shared<LinkFixed>(r, mix, 40));

    graph.CompensateAll();
    EXPECT_EQ(graph.GetNodeLatency(*bus), 256);
    EXPECT_EQ(upstream->weight, 30);
    ExpectAligned(graph, *mix, 40);
    EXPECT_EQ(graph.GetMaxLatency(), 256);
}

// A node that no signal reaches (a master's bypass of its inserts) is dead:
// it does not count in the latency at which its destination is complete.
TEST(ChannelGraph, DeadInputsDoNotDelayTheSignal) {
    Graph graph;
    const Chain master = MakeChain(graph, "Master", StripeID(StripeModes::Masters, 0), 0);
    const auto bypass =
        std::make_shared<NodeVolume>("Master Volume Bypass-Inserts", master.main->channel, false);
    graph.AddLink(std::make_shared<LinkFixed>(bypass, master.post, 1000));
    const auto orphan = std::make_shared<Node>("Orphan", StripeID(StripeModes::Aux, 3), false);
    const auto fromOrphan = std::make_shared<LinkFixed>(orphan, bypass, 5);
    graph.AddLink(fromOrphan);
    EXPECT_TRUE(graph.IsNodeDead(*bypass));
    EXPECT_TRUE(graph.IsNodeDead(*orphan));
    EXPECT_FALSE(graph.IsNodeDead(*master.post));
    EXPECT_EQ(graph.GetNodeLatency(*master.post), 0);
    EXPECT_EQ(graph.GetCurrentNodeLatency(*master.post), 1000);

    // A link without a destination is left out.
    graph.AddLink(std::make_shared<LinkFixed>(master.volume, nullptr, 0));
    EXPECT_EQ(graph.GetLinks().size(), 4u);
    Graph empty;
    EXPECT_EQ(empty.GetMaxLatency(), 0);
    EXPECT_TRUE(empty.GetNodes().empty());
}

// Two auxes sending to each other close a loop: compensation refuses it
// instead of recursing without end.
TEST(ChannelGraph, LoopClosedBySendsThrows) {
    Graph graph;
    const Chain a = MakeChain(graph, "Aux A", StripeID(StripeModes::Aux, 0), 64);
    const Chain b = MakeChain(graph, "Aux B", StripeID(StripeModes::Aux, 1), 0);
    Connect(graph, a.volume, b.main, LinkCompensator::AuxSend);
    Connect(graph, b.volume, a.main, LinkCompensator::AuxSend);
    EXPECT_THROW(graph.CompensateAll(), ChannelGraphException);
    EXPECT_THROW(graph.GetNodeLatency(*a.volume), ChannelGraphException);

    Graph feeding;
    const Chain t = MakeChain(feeding, "Track", StripeID(StripeModes::Tracks, 0), 0);
    const Chain c = MakeChain(feeding, "Aux C", StripeID(StripeModes::Aux, 2), 0);
    Connect(feeding, t.volume, c.main, LinkCompensator::AuxSend);
    Connect(feeding, c.volume, t.post, LinkCompensator::AuxSend);
    const auto mix = std::make_shared<Node>("Mix", StripeID(StripeModes::Masters, 0), false);
    Connect(feeding, t.volume, mix, LinkCompensator::ChannelOutput);
    Connect(feeding, c.volume, mix, LinkCompensator::ChannelOutput);
    EXPECT_THROW(feeding.CompensateAll(), ChannelGraphException);
}

// Nodes and links refer to each other; the graph frees them all.
TEST(ChannelGraph, DestructionFreesNodesAndLinks) {
    std::weak_ptr<Node> node;
    std::weak_ptr<LinkCompensator> link;
    {
        Graph graph;
        const Chain a = MakeChain(graph, "A", StripeID(StripeModes::Tracks, 0), 10);
        const Chain b = MakeChain(graph, "B", StripeID(StripeModes::Aux, 0), 0);
        link = Connect(graph, a.volume, b.main, LinkCompensator::AuxSend);
        Connect(graph, b.volume, a.main, LinkCompensator::AuxSend);
        node = a.main;
    }
    EXPECT_TRUE(node.expired());
    EXPECT_TRUE(link.expired());
}

// Leaf levels order the channels for processing: senders before receivers,
// and anything on or after a loop beyond every real level.
TEST(ChannelGraph, LeafLevelsFollowTheLongestPath) {
    Graph graph;
    const Chain first = MakeChain(graph, "First", StripeID(StripeModes::Tracks, 0), 0);
    const Chain second = MakeChain(graph, "Second", StripeID(StripeModes::Tracks, 1), 0);
    const Chain group = MakeChain(graph, "Group", StripeID(StripeModes::Groups, 0), 0);
    const Chain master = MakeChain(graph, "Master", StripeID(StripeModes::Masters, 0), 0);
    Connect(graph, first.volume, group.main, LinkCompensator::ChannelOutput);
    Connect(graph, second.volume, master.main, LinkCompensator::ChannelOutput);
    Connect(graph, group.volume, master.main, LinkCompensator::ChannelOutput);
    struct Case {
        Node* node;
        int level;
    };
    const Case cases[] = {{first.main.get(), 0},   {first.volume.get(), 2},  {group.main.get(), 3},
                          {group.volume.get(), 5}, {second.volume.get(), 2}, {master.main.get(), 6},
                          {master.volume.get(), 8}};
    for (const Case& c : cases) {
        EXPECT_EQ(graph.ComputeLeafLevel(*c.node), c.level) << c.node->name;
    }

    Graph looped;
    const Chain a = MakeChain(looped, "Aux A", StripeID(StripeModes::Aux, 0), 0);
    const Chain b = MakeChain(looped, "Aux B", StripeID(StripeModes::Aux, 1), 0);
    const Chain out = MakeChain(looped, "Out", StripeID(StripeModes::Masters, 0), 0);
    Connect(looped, a.volume, b.main, LinkCompensator::AuxSend);
    Connect(looped, b.volume, a.main, LinkCompensator::AuxSend);
    Connect(looped, b.volume, out.main, LinkCompensator::AuxReturn);
    EXPECT_GE(looped.ComputeLeafLevel(*out.volume), Graph::kLeafLevelLoop + 1);
    EXPECT_GE(looped.ComputeLeafLevel(*a.main), Graph::kLeafLevelLoop);
}
