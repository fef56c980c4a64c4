#include "app.h"

App& App::GetSingleton()
{
    static App app;
    return app;
}
