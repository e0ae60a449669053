components { id: "script" component: "/main/driver.scriptc" }
components { id: "nested" component: "/main/nested.factoryc" }
components { id: "child" component: "/main/child.factoryc" }
