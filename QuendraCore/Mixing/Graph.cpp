#include "QuendraCore/Mixing/Graph.h"

#include <algorithm>

namespace Quendra::Mixing {

void ChannelGraphException::KeyFunction() {}

namespace {

// Marks a node for the length of one step of a walk; entering a node that is
// already marked means the links close a cycle.
class Visit {
public:
    explicit Visit(Node& node) : node_(node) {
        if (node.visiting) {
            throw ChannelGraphException("The routing closes a loop at \"" + node.name + "\"");
        }
        node.visiting = true;
    }
    ~Visit() { node_.visiting = false; }
    Visit(const Visit&) = delete;
    Visit& operator=(const Visit&) = delete;

private:
    Node& node_;
};

} // namespace

Graph::~Graph() {
    for (const std::shared_ptr<Node>& node : nodes_) {
        node->inputs.clear();
    }
    for (const std::shared_ptr<Link>& link : links_) {
        link->destination.reset();
        link->source.reset();
    }
}

void Graph::AddLink(const std::shared_ptr<Link>& link) {
    if (!link || !link->destination) {
        return;
    }
    links_.push_back(link);
    link->destination->inputs.emplace_back(link->source, link);
    for (const std::shared_ptr<Node>& end : {link->source, link->destination}) {
        if (end && std::find(nodes_.begin(), nodes_.end(), end) == nodes_.end()) {
            nodes_.push_back(end);
        }
    }
}

std::int32_t Graph::GetLinkTotalLatency(const Link& link) {
    return link.GetWeight() + (link.source ? GetNodeLatency(*link.source) : 0);
}

std::int32_t Graph::GetNodeLatency(Node& node) {
    if (node.latency != Node::kLatencyNotComputed) {
        return node.latency;
    }
    Visit visit(node);
    std::int32_t latency = 0;
    for (const auto& [input, link] : node.inputs) {
        if (input && !IsNodeDead(*input)) {
            latency = std::max(latency, GetLinkTotalLatency(*link));
        }
    }
    node.latency = latency;
    return latency;
}

std::int32_t Graph::GetCurrentNodeLatency(Node& node) {
    std::int32_t latency = 0;
    for (const auto& entry : node.inputs) {
        latency = std::max(latency, GetLinkTotalLatency(*entry.second));
    }
    return latency;
}

bool Graph::IsNodeDead(Node& node) {
    if (node.source) {
        return false;
    }
    Visit visit(node);
    for (const auto& entry : node.inputs) {
        if (entry.first && !IsNodeDead(*entry.first)) {
            return false;
        }
    }
    return true;
}

bool Graph::NodeHasUncompensatedChildren(const Node& node) const {
    return std::any_of(node.inputs.begin(), node.inputs.end(),
                       [](const auto& entry) { return entry.first && !entry.first->compensated; });
}

void Graph::SetNodeCompensated(Node& node) {
    Visit visit(node);
    node.compensated = true;
    for (const auto& entry : node.inputs) {
        if (entry.first) {
            SetNodeCompensated(*entry.first);
        }
    }
}

void Graph::CompensateNode(Node& node) {
    SetNodeCompensated(node);
    if (node.inputs.size() < 2) {
        return;
    }
    std::int32_t target = 0;
    for (const auto& entry : node.inputs) {
        target = std::max(target, GetLinkTotalLatency(*entry.second));
    }
    if (target == 0) {
        return;
    }
    // The walks below may reach this node's input list again only through a
    // cycle, which they refuse; iterate over a copy all the same.
    const auto inputs = node.inputs;
    for (const auto& entry : inputs) {
        ForceLatency(*entry.second, target);
    }
}

void Graph::ForceLatency(Link& link, std::int32_t target) {
    if (link.source) {
        link.source->compensated = true;
    }
    if (link.destination) {
        link.destination->compensated = true;
    }
    const std::int32_t current = GetLinkTotalLatency(link);
    if (current == target) {
        return;
    }
    if (LinkCompensator* compensator = link.GetCompensator()) {
        compensator->weight += target - current;
        // Every latency downstream of the link moved: forget what was cached
        // so that later arrivals are read as they now are.
        for (const std::shared_ptr<Node>& node : nodes_) {
            node->latency = Node::kLatencyNotComputed;
        }
        return;
    }
    if (!link.source) {
        return;
    }
    Visit visit(*link.source);
    for (const auto& entry : link.source->inputs) {
        ForceLatency(*entry.second, target - link.GetWeight());
    }
}

void Graph::CompensateAll() {
    bool changed = true;
    while (changed) {
        changed = false;
        for (const std::shared_ptr<Node>& node : nodes_) {
            if (!node->compensated && !NodeHasUncompensatedChildren(*node)) {
                CompensateNode(*node);
                changed = true;
            }
        }
    }
    // What remains uncompensated waits on itself: a loop of links.
    for (const std::shared_ptr<Node>& node : nodes_) {
        if (!node->compensated) {
            throw ChannelGraphException("The routing closes a loop at \"" + node->name + "\"");
        }
    }
}

std::vector<LinkCompensator*> Graph::GetCompensators() const {
    std::vector<LinkCompensator*> compensators;
    for (const std::shared_ptr<Link>& link : links_) {
        if (LinkCompensator* compensator = link->GetCompensator()) {
            compensators.push_back(compensator);
        }
    }
    return compensators;
}

std::int32_t Graph::GetMaxLatency() {
    std::int32_t latency = 0;
    for (const std::shared_ptr<Node>& node : nodes_) {
        latency = std::max(latency, GetCurrentNodeLatency(*node));
    }
    return latency;
}

std::int32_t Graph::ComputeLeafLevel(Node& node) {
    if (node.leafLevel != -1) {
        return node.leafLevel;
    }
    // A walk that comes back here through a loop reads the loop mark.
    node.leafLevel = kLeafLevelLoop;
    std::int32_t level = 0;
    for (const auto& entry : node.inputs) {
        if (entry.first) {
            level = std::max(level, ComputeLeafLevel(*entry.first) + 1);
        }
    }
    node.leafLevel = level;
    return level;
}

} // namespace Quendra::Mixing
