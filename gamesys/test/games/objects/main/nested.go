components { id: "script" component: "/main/nested.scriptc" }
components { id: "factory" component: "/main/nested.factoryc" }
