#pragma once
// An ordered list of groups with an owner: the default layer's chain for
// renders that have no document (the command-line renderer, tests, benches).
// It is the parent of its groups, answers whether its chain starts from the
// original colour source, and renders full size without a cache.
//
// The default chain holds the thirteen groups of a layer in rendering order,
// made by archived class name; a class that is not registered yet is simply
// absent from the list.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "effects/chain/QBChainRunner.h"
#include "effects/chain/QBOriginalSourceProvider.h"
#include "effects/model/QBGroup.h"
#include "effects/model/QBGroupDelegate.h"

class QBMaskSource;

// What a full-size render may add to the picture: the layer's mask and
// observers called around each group that runs.
struct QBChainRenderOptions {
    std::shared_ptr<QBMaskSource> mask;
    QBChainStageObserver beforeGroup;
    QBChainStageObserver afterGroup;
};

class QBEffectChain : public QBGroupDelegate, public QBOriginalSourceProvider {
public:
    // The group class names of a layer's chain, in rendering order.
    static const std::vector<std::string>& defaultGroupClassNames();

    // The default chain: one group of each registered class of
    // defaultGroupClassNames, in that order, parented to the chain.
    static std::unique_ptr<QBEffectChain> defaultChain(bool useOriginalSource = true);

    // Takes the groups and becomes their parent.
    QBEffectChain(std::vector<QBGroupRef> groups, bool useOriginalSource);
    ~QBEffectChain() override;
    QBEffectChain(const QBEffectChain&) = delete;
    QBEffectChain& operator=(const QBEffectChain&) = delete;

    const std::vector<QBGroupRef>& groups() const { return _groups; }
    // The group whose identifier (class name) is `identifier`; null when none.
    QBGroupRef groupWithIdentifier(std::string_view identifier) const;
    // The first parameter of any group with that identifier; null when none.
    QBParameterRef parameterWithIdentifier(std::string_view identifier) const;

    bool useOriginalSource() const override { return _useOriginalSource; }
    void setUseOriginalSource(bool v) { _useOriginalSource = v; }

    // The full-size render of `input`: the context loaded as a layer's full
    // render loads it (grayscale base as blend image, whole image as crop),
    // then every group that needs processing. The base is made when the
    // layer-properties group is about to run (nothing earlier reads it), so
    // the first group's observers see a context without it. Null without
    // input. Throws
    // std::bad_alloc when memory runs out.
    std::shared_ptr<QBImage> processImageNoCache(const std::shared_ptr<QBImage>& input,
                                                 const QBChainRenderOptions& options);
    std::shared_ptr<QBImage> processImageNoCache(const std::shared_ptr<QBImage>& input,
                                                 const QBChainStageObserver& afterGroup = {});

    // The delegate side: nothing is cached, so changes need no bookkeeping.
    void childDidChangeState(QBChild&, const umbrix::UserInfo*) override {}
    void childDidToggleModifying(QBChild&) override {}
    void groupDidToggleEnabled(QBGroup&, bool) override {}
    void groupDidChangeEffectAtIndex(QBGroup&, std::size_t) override {}
    void groupEffectDidChangeModifyingState(QBGroup&, QBEffect&) override {}

private:
    std::shared_ptr<QBImage> renderGroups(const std::shared_ptr<QBImage>& input, const QBChainRenderOptions& options);

    std::vector<QBGroupRef> _groups;
    bool _useOriginalSource = true;
};
