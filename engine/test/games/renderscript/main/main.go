components {
  id: "script"
  component: "/main/main.scriptc"
}
components {
  id: "fx"
  component: "/main/spark.particlefxc"
}
