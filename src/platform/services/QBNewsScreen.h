#pragma once
// News from the maker: never fetched, so nothing is shown.
class QBNewsScreen {
public:
    static void preloadNewsAndShow(bool /*show*/) {}
};
