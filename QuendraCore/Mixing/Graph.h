#pragma once

// The song's routing as a directed graph for latency compensation and the
// processing sequence. Nodes are points on a channel's signal path; links
// carry a delay in sample frames. Compensation finds, for every node with
// several inputs, the latest arrival and lengthens the adjustable links
// (compensators) upstream of the earlier inputs to meet it.
//
// A graph is built, compensated and read within one call on one thread.
// Nodes and links hold each other by shared reference; the graph breaks
// those cycles when it is destroyed. A cycle of links (one closed by sends)
// makes every walk raise ChannelGraphException.

#include "Bedrock/FrameworkBase/QuendraException.h"
#include "QuendraCore/SongModel/SignalPin.h"
#include "QuendraCore/SongModel/StripeID.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Quendra::Mixing {

class ChannelGraphException : public QuendraException {
public:
    using QuendraException::QuendraException;
    void KeyFunction() override;
};

class Link;

class Node {
public:
    static constexpr std::int32_t kLatencyNotComputed = -99999;

    Node(std::string nodeName, StripeID stripe, bool isSource)
        : name(std::move(nodeName)), channel(stripe), source(isSource) {}
    virtual ~Node() = default;
    virtual bool IsEffect() const { return false; }

    std::string name;
    // The owning channel; the root node's is the any-stripe value.
    StripeID channel;
    SignalPinID pin;
    bool compensated = false;
    // The channel's own signal enters here (a channel's main node only).
    bool source = false;
    std::int32_t latency = kLatencyNotComputed;
    // Depth from the leaves, for the processing sequence; -1 until computed.
    std::int32_t leafLevel = -1;
    // Every link that ends here, in the order added.
    std::vector<std::pair<std::shared_ptr<Node>, std::shared_ptr<Link>>> inputs;
    // Set while a walk is inside this node, to find cycles.
    bool visiting = false;
};

// Volume points: a channel's post-fader volume envelope, a master's bypass.
class NodeVolume : public Node {
public:
    using Node::Node;
};

// One plug-in in a channel's chain.
class NodeEffect : public Node {
public:
    NodeEffect(std::string nodeName, StripeID stripe, std::int32_t first, std::int32_t second)
        : Node(std::move(nodeName), stripe, false), pluginFirst(first), pluginSecond(second) {
        pin.pin = stripe;
        pin.first = first;
        pin.second = second;
    }
    bool IsEffect() const override { return true; }
    std::int32_t pluginFirst;
    std::int32_t pluginSecond;
};

class LinkCompensator;

class Link {
public:
    Link(std::shared_ptr<Node> from, std::shared_ptr<Node> to)
        : source(std::move(from)), destination(std::move(to)) {}
    virtual ~Link() = default;
    // The link's delay in sample frames.
    virtual std::int32_t GetWeight() const = 0;
    virtual LinkCompensator* GetCompensator() { return nullptr; }

    std::shared_ptr<Node> source;
    std::shared_ptr<Node> destination;
};

class LinkFixed : public Link {
public:
    LinkFixed(std::shared_ptr<Node> from, std::shared_ptr<Node> to, std::int32_t fixedWeight)
        : Link(std::move(from), std::move(to)), weight(fixedWeight) {}
    std::int32_t GetWeight() const override { return weight; }
    std::int32_t weight;
};

// The adjustable link: its weight is the delay compensation adds.
class LinkCompensator : public Link {
public:
    enum CompensationType : std::int32_t { ChannelOutput = 0, AuxSend = 1, AuxReturn = 2 };

    LinkCompensator(std::shared_ptr<Node> from, std::shared_ptr<Node> to, CompensationType compensationType)
        : Link(std::move(from), std::move(to)), type(compensationType) {}
    std::int32_t GetWeight() const override { return weight; }
    LinkCompensator* GetCompensator() override { return this; }

    CompensationType type;
    std::int32_t weight = 0;
    // The send's number on send links.
    std::int32_t sendIndex = -1;
};

class Graph {
public:
    Graph() = default;
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;
    ~Graph();

    // Appends the link and enters it in its destination's inputs; a link
    // without a destination is not added.
    void AddLink(const std::shared_ptr<Link>& link);
    const std::vector<std::shared_ptr<Link>>& GetLinks() const { return links_; }

    // Every node that ends some link, in the order nodes first appeared in
    // added links (so results do not depend on where nodes live in memory).
    const std::vector<std::shared_ptr<Node>>& GetNodes() const { return nodes_; }

    std::int32_t GetLinkTotalLatency(const Link& link);
    // The latency at which the node's signal is complete over its live
    // inputs; cached in the node until a compensator changes.
    std::int32_t GetNodeLatency(Node& node);
    // The latest arrival over all inputs, dead ones included; not cached.
    std::int32_t GetCurrentNodeLatency(Node& node);
    // Not a source and no live input.
    bool IsNodeDead(Node& node);
    bool NodeHasUncompensatedChildren(const Node& node) const;
    // Marks the node and everything upstream of it compensated.
    void SetNodeCompensated(Node& node);
    // Aligns the arrivals of a node's inputs to the latest one.
    void CompensateNode(Node& node);
    // Lengthens the compensators upstream of the link so that its arrival
    // becomes target.
    void ForceLatency(Link& link, std::int32_t target);
    // Compensates every node whose inputs are compensated, pass after pass,
    // until a pass changes nothing.
    void CompensateAll();
    std::vector<LinkCompensator*> GetCompensators() const;
    // The latest arrival anywhere; 0 for an empty graph.
    std::int32_t GetMaxLatency();

    // Links on the longest path from a node without inputs; cached in the
    // node. A node on a loop, or downstream of one, gets kLeafLevelLoop or
    // more, which keeps its channel out of the processing sequence.
    static constexpr std::int32_t kLeafLevelLoop = 9999;
    std::int32_t ComputeLeafLevel(Node& node);

private:
    std::vector<std::shared_ptr<Link>> links_;
    std::vector<std::shared_ptr<Node>> nodes_;
};

} // namespace Quendra::Mixing
