components { id: "script" component: "/main/main.scriptc" }
components { id: "mesh" component: "/main/dyn.meshc" }
