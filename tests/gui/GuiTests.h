#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

// The Qt Test classes of the windows; each test file registers its class once.
class GuiTests {
public:
    using Factory = std::function<std::unique_ptr<QObject>()>;
    static std::vector<Factory>& All()
    {
        static std::vector<Factory> factories;
        return factories;
    }
    template <class Test>
    struct Register {
        Register()
        {
            All().push_back([] { return std::make_unique<Test>(); });
        }
    };
};
